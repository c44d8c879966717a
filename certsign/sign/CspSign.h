// KCspSign: the signing search and the signature on the key it finds.
#pragma once

#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kSignFailed = 6001;

// pin null: the CSP asks for it itself. The certificate and signature
// buffers carry their capacity in and their length out.
std::uint32_t CspSignWith(const CspApi& api, const char* pin, std::uint32_t cspHash, const unsigned char* data,
                          std::uint32_t length, unsigned char* certificate, std::uint32_t* certificateLength,
                          unsigned char* signature, std::uint32_t* signatureLength);

}  // namespace certsign
