// KSignDetach: a detached PKCS#7 signature of the data, as Base64 text.
#pragma once

#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kTypeMismatch = 6005;

// Checks a certificate the way the platform decodes it: 0, or the
// platform's last error.
using CertificateCheck = std::uint32_t (*)(const unsigned char* certificate, std::uint32_t length);

// text: capacity in *textLength, the text length out.
std::uint32_t SignDetachWith(const CspApi& api, CertificateCheck check, const char* pin, int keyType, int hashCode,
                             const unsigned char* data, unsigned int length, char* text, unsigned int* textLength);

}  // namespace certsign

// On the maker's CSP and the platform's certificate decoder (Win32).
unsigned KSignDetach(const char* pin, int iKeyType, int iHashType, int iCertType, const unsigned char* data,
                     unsigned int length, char* signature, unsigned int* signatureLength);
