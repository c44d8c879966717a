// The request's encryption: three-key triple DES (encrypt, decrypt,
// encrypt) in CBC mode under the request key and IV, PKCS#5 padding.
#pragma once

#include <cstddef>

namespace certsign {

// Ciphertext length for a request of length bytes: 8 * (length / 8 + 1).
inline constexpr std::size_t EncryptedRequestLength(std::size_t length) { return (length / 8 + 1) * 8; }

// Writes EncryptedRequestLength(length) bytes; false when output is missing
// or smaller.
bool EncryptRequest(const unsigned char* request, std::size_t length, unsigned char* output, std::size_t capacity);

}  // namespace certsign
