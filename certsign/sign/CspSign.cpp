#include "certsign/sign/CspSign.h"

#include "certsign/search/ContainerSearch.h"
#include "certsign/sign/HashCodes.h"

namespace certsign {
namespace {

struct HashHold {
  const CspApi& api;
  CspHandle hash = 0;
  ~HashHold() {
    if (hash) api.destroyHash(api.context, hash);
  }
};

}  // namespace

std::uint32_t CspSignWith(const CspApi& api, const char* pin, std::uint32_t cspHash, const unsigned char* data,
                          std::uint32_t length, unsigned char* certificate, std::uint32_t* certificateLength,
                          unsigned char* signature, std::uint32_t* signatureLength) {
  const SearchRules rules{kAtSignature, true, true, cspHash == kCspHashSm3 ? KeyFamily::Sm2 : KeyFamily::Rsa,
                          kSignFailed};
  const std::uint32_t certificateCapacity = *certificateLength, signatureCapacity = *signatureLength;
  return WalkContainers(api, rules, [&](const CspApi& a, const FoundKey& found, std::uint32_t* result) {
    std::uint32_t foundLength = certificateCapacity;
    if (!ReadCertificate(a, found.key, certificate, &foundLength)) return Verdict::NextContainer;
    *certificateLength = foundLength;
    HashHold hold{a};
    const bool isSigned =
        a.createHash(a.context, found.provider, cspHash, &hold.hash) &&
        a.hashData(a.context, hold.hash, data, length) &&
        (!pin || a.setProvParam(a.context, found.provider, kPpSignaturePin, reinterpret_cast<const unsigned char*>(pin))) &&
        a.signHash(a.context, hold.hash, found.keySpec, signature, signatureLength);
    // The CSP is third-party code: a length beyond the buffer is not read.
    *result = !isSigned ? FailureCode(a) : *signatureLength > signatureCapacity ? kSignFailed : 0;
    return Verdict::Done;
  });
}

}  // namespace certsign
