// KFindCert: the first container whose key has the kind's family and the
// certificate kind's spec and that holds a certificate.
#pragma once

#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kNoMatchingContainer = 3014;

// 0 with the container name (kContainerNameCapacity bytes), the key spec and
// the certificate (capacity in *certificateLength, length out); 3014 when no
// container matches; else the last error of the call that failed.
std::uint32_t FindCertWith(const CspApi& api, int keyKind, int certKind, char* containerName,
                           std::uint32_t* keySpec, unsigned char* certificate, std::uint32_t* certificateLength);

}  // namespace certsign

// The same on the maker's CSP (Win32).
std::uint32_t KFindCert(int keyKind, int certKind, char* containerName, std::uint32_t* keySpec,
                        unsigned char* certificate, std::uint32_t* certificateLength);
