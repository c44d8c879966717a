#include "certsign/sign/SignDetach.h"

#include "certsign/der/Base64.h"
#include "certsign/sign/CspSign.h"
#include "certsign/sign/HashCodes.h"
#include "certsign/sign/SignedData.h"

namespace certsign {
namespace {

constexpr std::uint32_t kCertificateCapacity = 4096;
constexpr std::uint32_t kCspSignatureCapacity = 256;

}  // namespace

std::uint32_t SignDetachWith(const CspApi& api, CertificateCheck check, const char* pin, int keyType, int hashCode,
                             const unsigned char* data, unsigned int length, char* text, unsigned int* textLength) {
  if (keyType < 0 || keyType > 2) return kSignFailed;
  const HashChoice* hash = FindHashChoice(hashCode);
  if (!hash) return kTypeMismatch;
  if (!text || !textLength) return kSignFailed;

  unsigned char certificate[kCertificateCapacity];
  unsigned char cspSignature[kCspSignatureCapacity];
  std::uint32_t certificateLength = sizeof certificate, signatureLength = sizeof cspSignature;
  if (std::uint32_t result = CspSignWith(api, pin, hash->cspHash, data, length, certificate, &certificateLength,
                                         cspSignature, &signatureLength))
    return result;
  if (std::uint32_t result = check(certificate, certificateLength)) return result;

  unsigned char value[kMaxSignatureValueLength];
  const int valueLength = FormSignatureValue(hash->sm3, cspSignature, signatureLength, value, sizeof value);
  if (valueLength <= 0) return kSignFailed;
  static_assert(kMaxSignedDataLength > 0);
  unsigned char signedData[kMaxSignedDataLength];
  const int derLength = BuildSignedData(*hash, certificate, certificateLength, value,
                                        static_cast<std::size_t>(valueLength), signedData, sizeof signedData);
  if (derLength <= 0) return kSignFailed;
  std::size_t produced = 0;
  if (!der::Base64Encode(signedData, static_cast<std::size_t>(derLength), text, *textLength, &produced) ||
      produced == 0)
    return kSignFailed;
  *textLength = static_cast<unsigned int>(produced);
  return 0;
}

}  // namespace certsign
