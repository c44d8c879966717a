#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstring>

#include "certsign/der/DerPrimitives.h"
#include "certsign/search/FindCert.h"
#include "common/ResultCodes.h"
#include "envcheck/key/CertValidity.h"
#include "envcheck/key/KeyCertificates.h"
#include "envcheck/stores/SystemStores.h"
#include "keydevice/session/CurrentKeySession.h"

namespace envcheck {
namespace {

using certsign::kCertKindRsa;
using certsign::kCertKindSm2Encrypt;
using certsign::kCertKindSm2Sign;
using certsign::kKeyKindRsa;
using certsign::kKeyKindSm2;
constexpr std::size_t kRsa1024ModulusBytes = 128;

struct KeyCert {
  unsigned char der[4096];
  std::uint32_t length = sizeof der;
};

// Any failure of the look-up counts as "the key has none".
bool FindKeyCert(int keyKind, int certKind, KeyCert* cert) {
  char container[certsign::kContainerNameCapacity];
  std::uint32_t keySpec = 0;
  cert->length = sizeof cert->der;
  return KFindCert(keyKind, certKind, container, &keySpec, cert->der, &cert->length) == 0;
}

bool IsRsa1024(const KeyCert& cert) {
  unsigned char modulus[512];
  std::size_t length = 0;
  return der::CertPublicKey(cert.der, cert.length, modulus, sizeof modulus, &length) &&
         length == kRsa1024ModulusBytes;
}

std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

CertValidity ValidityOf(const KeyCert& cert) {
  PCCERT_CONTEXT context =
      CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, cert.der, cert.length);
  if (context == nullptr) return CertValidity::Expired;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const CertValidity validity =
      JudgeValidity(Ticks(context->pCertInfo->NotBefore), Ticks(context->pCertInfo->NotAfter), Ticks(now));
  CertFreeCertificateContext(context);
  return validity;
}

unsigned JudgeKeyCert(KeyCertRole role, const KeyCert& cert) {
  const unsigned code = ValidityCode(role, ValidityOf(cert));
  if (code != result::kSuccess) return code;
  return FindCertInSystemStores(cert.der, cert.length) ? result::kSuccess : result::kCertificateNotRegistered;
}

void AppendAlgorithm(const char* name, char* text, std::size_t capacity) {
  if (text[0] != '\0') strncat(text, "||", capacity - std::strlen(text) - 1);
  strncat(text, name, capacity - std::strlen(text) - 1);
}

}  // namespace

unsigned CheckKeyCertificates() {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  return JudgeKeyCertificates();
}

unsigned JudgeKeyCertificates() {
  bool any = false;
  KeyCert cert;
  if (FindKeyCert(kKeyKindRsa, kCertKindRsa, &cert)) {
    any = true;
    const unsigned code = JudgeKeyCert(IsRsa1024(cert) ? KeyCertRole::Rsa1024 : KeyCertRole::Rsa2048, cert);
    if (code != result::kSuccess) return code;
  }
  if (FindKeyCert(kKeyKindSm2, kCertKindSm2Sign, &cert)) {
    any = true;
    const unsigned code = JudgeKeyCert(KeyCertRole::Sm2Sign, cert);
    if (code != result::kSuccess) return code;
  }
  if (FindKeyCert(kKeyKindSm2, kCertKindSm2Encrypt, &cert)) {
    any = true;
    const unsigned code = JudgeKeyCert(KeyCertRole::Sm2Encrypt, cert);
    if (code != result::kSuccess) return code;
  }
  return any ? result::kSuccess : result::kNoCertificate;
}

unsigned GetKeyAlgorithms(char* text, std::size_t capacity) {
  keydevice::CurrentSessionHold hold;
  if (capacity < kKeyAlgorithmsCapacity) return result::kInvalidArgument;
  text[0] = '\0';
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  KeyCert cert;
  if (FindKeyCert(kKeyKindRsa, kCertKindRsa, &cert)) AppendAlgorithm(IsRsa1024(cert) ? "RSA1024" : "RSA2048", text, capacity);
  if (FindKeyCert(kKeyKindSm2, kCertKindSm2Sign, &cert)) AppendAlgorithm("SM2GM", text, capacity);
  if (FindKeyCert(kKeyKindSm2, kCertKindSm2Encrypt, &cert)) AppendAlgorithm("SM2GF", text, capacity);
  return result::kSuccess;
}

}  // namespace envcheck
