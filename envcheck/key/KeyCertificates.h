// The key's own certificates as the environment check sees them: usable
// today and known to Windows, and which algorithms the key offers.
#pragma once

#include <cstddef>

namespace envcheck {

// The RSA signing certificate, then the SM2 signing and encryption ones,
// each when the key holds it: not yet valid, expired (less than a day
// left, or unreadable to Windows), or in none of the system stores ends the
// check with that certificate's code. 0, 1011, 1061 (none of the three),
// 1063, 1092-1095, 1109-1111.
unsigned CheckKeyCertificates();

// The same judgement without opening the current key session, for a caller
// that has made sure of the key on a session of its own: the certificates
// are read through the CSP. 0, 1061, 1063, 1092-1095, 1109-1111.
unsigned JudgeKeyCertificates();

// "RSA1024" or "RSA2048", "SM2GM", "SM2GF" for the certificates the key
// holds, joined by "||" (empty for none).
inline constexpr std::size_t kKeyAlgorithmsCapacity = 32;
unsigned GetKeyAlgorithms(char* text, std::size_t capacity);

}  // namespace envcheck
