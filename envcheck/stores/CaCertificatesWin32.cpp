#include <cstring>

#include "certsign/der/Base64.h"
#include "common/ResultCodes.h"
#include "envcheck/stores/CaCertificates.h"
#include "envcheck/stores/SystemStores.h"

namespace envcheck {
namespace {
constexpr std::size_t kDerCapacity = 4096;
}  // namespace

unsigned CheckCaCertificates() {
  for (const CaCertificate& ca : kCaCertificates) {
    // The text with its zero, as a caller holding Base64 would pass it.
    const std::size_t length = std::strlen(ca.text) + 1;
    if (!FindCertInSystemStores(reinterpret_cast<const unsigned char*>(ca.text), length))
      return result::kCaCertificatesMissing;
  }
  return result::kSuccess;
}

unsigned InstallCaCertificates() {
  for (const CaCertificate& ca : kCaCertificates) {
    unsigned char der[kDerCapacity];
    std::size_t length = 0;
    if (der::Base64Decode(ca.text, std::strlen(ca.text), der, sizeof der, &length) != 0 ||
        !AddCertToStore(ca.store, der, length))
      return 0;
  }
  return 1;
}

}  // namespace envcheck
