// Byte strings as the simulated key handles them, and strict hex text for
// traces, the daemon's wire and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keysim {

using Bytes = std::vector<std::uint8_t>;

// Upper-case digits, two per byte.
std::string ToHex(const std::uint8_t* bytes, std::size_t count);
std::string ToHex(const Bytes& bytes);

// Accepts upper- and lower-case digits; false on an odd length or any other
// character (the output is then left empty).
bool FromHex(std::string_view text, Bytes* out);

// For literals in tests and profiles whose text is known to be valid; an
// invalid text gives an empty result.
Bytes HexBytes(std::string_view text);

Bytes Concat(const Bytes& a, const Bytes& b);
void AppendU16(Bytes* out, std::uint16_t value);  // big-endian
std::uint16_t ReadU16(const std::uint8_t* bytes);  // big-endian

// Overwrites a secret before it is released.
void Wipe(Bytes* bytes);

}  // namespace keysim
