// Base64 (RFC 4648 alphabet, "=" padding) as signatures, requests and
// certificates cross the bank's interfaces.
#pragma once

#include <cstddef>

namespace der {

// Capacity Base64Encode needs for length bytes: the text and its zero byte.
inline constexpr std::size_t Base64EncodedCapacity(std::size_t length) { return (length + 2) / 3 * 4 + 1; }
// Capacity Base64Decode needs for a text of length characters.
inline constexpr std::size_t Base64DecodedCapacity(std::size_t length) { return (length + 3) / 4 * 3; }

// No line breaks, a terminating zero; *textLength excludes it. False when
// the output is missing or smaller than Base64EncodedCapacity(length).
bool Base64Encode(const unsigned char* data, std::size_t length, char* output, std::size_t capacity,
                  std::size_t* textLength);

// Characters outside the alphabet are skipped; returns 0 with the byte
// count, or -1 (text ending inside a group, output too small).
int Base64Decode(const char* text, std::size_t length, unsigned char* output, std::size_t capacity,
                 std::size_t* byteCount);

}  // namespace der
