// CBC-MAC of ISO/IEC 9797-1: padding method 2 (0x80 then zeros, always
// added), MAC algorithm 1 with an 8-byte key, MAC algorithm 3 (single DES
// chaining, triple DES on the last block) with a 16-byte key.
#pragma once

#include <cstddef>

namespace keydevice {

inline constexpr int kDesMacBytes = 8;

// The byte-level MAC. keyLength is 8 or 16; false (mac untouched) otherwise.
bool ComputeDesMac(const unsigned char initialValue[kDesMacBytes], const unsigned char* data,
                   std::size_t length, const unsigned char* key, std::size_t keyLength,
                   unsigned char mac[kDesMacBytes]);

// The MAC over hex texts: an 8-byte initial value, the data, an 8- or 16-byte
// key. With `output` the 16-digit MAC is copied when *outputLength (its
// capacity) allows, NUL-terminated when there is room; *outputLength becomes
// 16 in any case. Returns 1 on success, 0 (nothing written) for an empty or
// non-hex text, data above 1032 bytes, an initial value other than 8 bytes,
// a key other than 8 or 16 bytes, or an output without a length.
int DesMac(const char* initialValue, const char* data, const char* key, char* output,
           int* outputLength);

}  // namespace keydevice
