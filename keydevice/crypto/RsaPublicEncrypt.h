// RSA public-key encryption with PKCS#1 v1.5 type-2 padding, as the key's
// secure-messaging key exchange needs it: 1024- or 2048-bit modulus, public
// exponent 65537.
#pragma once

#include <cstddef>

namespace keydevice {

// Encrypts `input` under the big-endian modulus of bits / 8 bytes. An input of
// exactly bits / 8 bytes is taken as the block itself, unpadded; shorter ones
// are padded 00 02, non-zero random bytes, 00, input (at least 8 padding
// bytes). With `output` null, *outputLength is set to bits / 8 (size query).
// Otherwise *outputLength is the output's capacity and becomes bits / 8.
//
// Returns kCryptoOk; kCryptoInvalidArgument for a bit length other than 1024
// or 2048, a missing argument, or an output smaller than bits / 8 (the needed
// length is then returned in *outputLength); kRsaInputTooLong when the input
// leaves no room for the padding; kRsaBlockNotBelowModulus when the block is
// not below the modulus.
int RsaPublicEncrypt(unsigned bits, const unsigned char* modulus, const unsigned char* input,
                     std::size_t inputLength, unsigned char* output, std::size_t* outputLength);

}  // namespace keydevice
