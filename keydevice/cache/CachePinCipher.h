// Encryption of PINs at rest in the secret cache: two-key triple DES (ECB,
// 0x80 padding) of the length byte and the PIN, under a key derived from the
// key's section name.
#pragma once

#include <cstddef>

namespace keydevice {

// Longest PIN the length byte can describe.
inline constexpr std::size_t kCachePinMaxBytes = 127;

// Longest cipher text: 128 bytes as hex digits.
inline constexpr std::size_t kCachePinMaxCipherText = 256;

// The cache key of a section: MD5 of the system's 9-character prefix and the
// section name, as 32 hex digits and a NUL.
void BuildCacheKey(const char* sectionName, char keyText[33]);

// Encrypt: `input` is the PIN (1..127 bytes); the output receives the upper-
// case hex cipher text (NUL-terminated when there is room).
// Decrypt: `input` is such a hex text; the output receives the PIN.
// *outputLength is the output's capacity on entry and the length written on
// return. True when something was written; false (and *outputLength 0) for a
// null argument, a zero length, a PIN too long, a text that does not decrypt
// to a plausible block, or too small an output.
bool CachePinCipher(const char* sectionName, bool encrypt, const unsigned char* input,
                    std::size_t inputLength, unsigned char* output, std::size_t* outputLength);

}  // namespace keydevice
