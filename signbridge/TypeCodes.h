// Type codes carried by the exports' arguments, and the checks on them.
#pragma once

namespace typecode {
inline constexpr int kRsa1024 = 0;
inline constexpr int kRsa2048 = 1;
inline constexpr int kSm2 = 2;

inline constexpr int kCertSm2Sign = 1;
inline constexpr int kCertSm2Encrypt = 2;
inline constexpr int kCertRsa = 3;

inline constexpr int kHashSha1 = 257;
inline constexpr int kHashMd5 = 258;
inline constexpr int kHashSm3 = 259;
inline constexpr int kHashSha256 = 261;  // 260 is not a hash code

// Key types compare unsigned, so negative values are refused too.
bool IsKeyType(int iKeyType);
bool IsCertType(int iCertType);
bool IsHashCode(int hash);
// SM2 signs with SM3 only; RSA never does.
bool AlgorithmRuleHolds(int iKeyType, int hash);
// The signing exports' first check: all three codes valid and in agreement.
bool SignTypesValid(int iKeyType, int iHashType, int iCertType);
}  // namespace typecode
