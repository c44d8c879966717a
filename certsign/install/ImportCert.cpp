#include "certsign/install/ImportCert.h"

#include "certsign/search/ContainerSearch.h"

namespace certsign {

std::uint32_t ImportCertWith(const CspApi& api, int keyType, int certKind, const unsigned char* certificate,
                             std::uint32_t length) {
  if (!certificate || length == 0) return kCertificateWriteFailed;
  const SearchRules rules{SpecOfCertKind(certKind), true, false, FamilyOfKeyKind(keyType), kCertificateWriteFailed};
  return WalkContainers(api, rules, [&](const CspApi& a, const FoundKey& found, std::uint32_t* result) {
    std::uint32_t present = 0;
    // A certificate already there: the key belongs to an earlier enrolment.
    if (a.getKeyParam(a.context, found.key, kKpCertificate, nullptr, &present)) {
      *result = kCertificateWriteFailed;
    } else {
      *result = a.setKeyParam(a.context, found.key, kKpCertificate, certificate) ? 0 : FailureCode(a);
    }
    return Verdict::Done;
  });
}

}  // namespace certsign
