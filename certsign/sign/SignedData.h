// The detached PKCS#7 SignedData around a signature value: the signer's
// certificate byte for byte, one SignerInfo without attributes, no content.
#pragma once

#include <cstddef>

#include "certsign/sign/HashCodes.h"

namespace certsign {

inline constexpr int kMaxSignedDataLength = 8192;
inline constexpr std::size_t kMaxSignatureValueLength = 512;

// The CSP's signature in the form the SignerInfo carries: RSA reversed to
// big-endian; SM2 r and s (32 bytes each, little-endian) reversed and
// encoded as SEQUENCE { INTEGER r, INTEGER s }. Returns its length, or -1.
int FormSignatureValue(bool sm2, const unsigned char* cspSignature, std::size_t length, unsigned char* output,
                       std::size_t capacity);

// The ContentInfo's DER into output; its length, or -1 when the certificate
// cannot be walked, a step fails or the result exceeds kMaxSignedDataLength
// or the capacity.
int BuildSignedData(const HashChoice& hash, const unsigned char* certificate, std::size_t certificateLength,
                    const unsigned char* signatureValue, std::size_t signatureLength, unsigned char* output,
                    std::size_t capacity);

}  // namespace certsign
