// KFindCert: the first container whose key has the kind's family and the
// certificate kind's spec and that holds a certificate.
#pragma once

#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kNoMatchingContainer = 3014;

// The kinds a look-up names, as the exports' type codes do: key kind 2 is
// SM2, any other RSA; certificate kinds 1 and 3 name the signature key.
inline constexpr int kKeyKindRsa = 0;
inline constexpr int kKeyKindSm2 = 2;
inline constexpr int kCertKindSm2Sign = 1;
inline constexpr int kCertKindSm2Encrypt = 2;
inline constexpr int kCertKindRsa = 3;

// 0 with the container name (kContainerNameCapacity bytes), the key spec and
// the certificate (capacity in *certificateLength, length out); 3014 when no
// container matches; else the last error of the call that failed.
std::uint32_t FindCertWith(const CspApi& api, int keyKind, int certKind, char* containerName,
                           std::uint32_t* keySpec, unsigned char* certificate, std::uint32_t* certificateLength);

}  // namespace certsign

// The same on the maker's CSP (Win32).
std::uint32_t KFindCert(int keyKind, int certKind, char* containerName, std::uint32_t* keySpec,
                        unsigned char* certificate, std::uint32_t* certificateLength);
