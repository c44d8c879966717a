#include "certsign/search/FindCert.h"

#include <cstring>

#include "certsign/search/ContainerSearch.h"

namespace certsign {

std::uint32_t FindCertWith(const CspApi& api, int keyKind, int certKind, char* containerName,
                           std::uint32_t* keySpec, unsigned char* certificate, std::uint32_t* certificateLength) {
  const SearchRules rules{SpecOfCertKind(certKind), certKind == 3, false, FamilyOfKeyKind(keyKind),
                          kNoMatchingContainer};
  const std::uint32_t capacity = *certificateLength;
  return WalkContainers(api, rules, [&](const CspApi& a, const FoundKey& found, std::uint32_t* result) {
    std::uint32_t length = capacity;
    if (!ReadCertificate(a, found.key, certificate, &length)) return Verdict::NextContainer;
    *certificateLength = length;
    *keySpec = found.keySpec;
    std::strncpy(containerName, found.container, kContainerNameCapacity - 1);
    containerName[kContainerNameCapacity - 1] = '\0';
    *result = 0;
    return Verdict::Done;
  });
}

}  // namespace certsign
