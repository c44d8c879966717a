// Certificate installation: the installation search stores the certificate
// in the first container whose key has the family and spec asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "certsign/csp/CspApi.h"

namespace certsign {

inline constexpr std::uint32_t kCertificateWriteFailed = 5011;

// 0; 5011 when no container matches or the first match already holds a
// certificate; else the last error of the failing call.
std::uint32_t ImportCertWith(const CspApi& api, int keyType, int certKind, const unsigned char* certificate,
                             std::uint32_t length);

// WriteParam's body inside the key session: the Base64 text decoded, an RSA
// certificate (key types 0 and 1) unwrapped from a PKCS#7, then
// ImportCertWith. 5011 when the text or the certificate is malformed.
std::uint32_t WriteCertWith(const CspApi& api, int keyType, int certKind, const char* text, std::size_t length);

}  // namespace certsign

// WriteParam's body: Base64 text to the key (Win32).
unsigned KWriteCert(int iKeyType, int iCertType, const char* DataInfo, int DataLen);
