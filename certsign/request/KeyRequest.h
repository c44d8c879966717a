// Key-pair generation in the CSP and the signed PKCS#10 request for it.
#pragma once

#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kRequestCapacity = 4096;
inline constexpr std::uint32_t kKeyGenerationFailed = 4053;

// RSA: a CALG_RSA_SIGN pair of modulusBits in the new container, the
// request signed with cspHash. SM2: certKind 1 a signing pair (0x3E00),
// 2 a key-exchange pair (0xBE00), signed with SM3. The DER request goes to
// request (capacity in *length). 0, 4053, or the last error of the failing
// CryptoAPI call; the container stays whatever happens.
std::uint32_t GenRsaRequestWith(const CspApi& api, const char* container, int modulusBits, std::uint32_t cspHash,
                                const char* subject, int subjectLength, unsigned char* request, std::uint32_t* length);
std::uint32_t GenSm2RequestWith(const CspApi& api, int certKind, const char* container, const char* subject,
                                int subjectLength, unsigned char* request, std::uint32_t* length);

}  // namespace certsign
