/*
 * Checks the integer type codes the signing exports receive: a key type from 0 to 2, one of three
 * certificate codes, one of four hash codes, and the rule pairing SM2 with SM3.
 */
#include "signbridge/TypeCodes.h"

namespace typecode {

bool IsKeyType(int iKeyType) { return static_cast<unsigned>(iKeyType) <= 2; }

bool IsCertType(int iCertType) {
  return iCertType == kCertSm2Sign || iCertType == kCertSm2Encrypt || iCertType == kCertRsa;
}

bool IsHashCode(int hash) {
  return hash == kHashSha1 || hash == kHashMd5 || hash == kHashSm3 || hash == kHashSha256;
}

bool AlgorithmRuleHolds(int iKeyType, int hash) {
  // For example, RSA 2048 (1) with SM3 (259) fails here, and SM2 (2) with SHA-256 (261) fails on
  // the next line.
  if ((iKeyType == kRsa1024 || iKeyType == kRsa2048) && hash == kHashSm3) return false;
  if (iKeyType == kSm2 && hash != kHashSm3) return false;
  return true;
}

bool SignTypesValid(int iKeyType, int iHashType, int iCertType) {
  return IsKeyType(iKeyType) && IsCertType(iCertType) && IsHashCode(iHashType) &&
         AlgorithmRuleHolds(iKeyType, iHashType);
}

}  // namespace typecode
