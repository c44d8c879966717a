#include "common/HexText.h"

#include <algorithm>

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

// High digit: the character, less 7 when it is not a decimal digit, low four
// bits kept.
unsigned HighNibble(unsigned char c) {
  unsigned value = (c >= '0' && c <= '9') ? c : static_cast<unsigned>(c - 7);
  return value & 0x0F;
}

// Low digit: less 48 for a decimal digit, 55 for "A".."F", 87 for anything
// else (so "a".."f" work); the nibble is the low four bits of that value.
unsigned LowNibble(unsigned char c) {
  unsigned value;
  if (c >= '0' && c <= '9')
    value = c - 48u;
  else if (c >= 'A' && c <= 'F')
    value = c - 55u;
  else
    value = c - 87u;
  return value & 0x0F;
}
}  // namespace

int HexEncode(char* output, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    output[2 * i] = kDigits[bytes[i] >> 4];
    output[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  output[2 * count] = '\0';
  return static_cast<int>(2 * count);
}

int HexDecode(unsigned char* output, const char* text, int length) {
  // An empty text writes nothing: the one-byte write that ((0 - 1) / 2) + 1
  // would ask for reads past the text.
  if (length <= 0) return 0;
  const int bytes = (length - 1) / 2 + 1;
  for (int i = 0; i < bytes; ++i) {
    const unsigned char high = static_cast<unsigned char>(text[2 * i]);
    const unsigned char low = (2 * i + 1 < length) ? static_cast<unsigned char>(text[2 * i + 1]) : '\0';
    output[i] = static_cast<unsigned char>((HighNibble(high) << 4) | LowNibble(low));
  }
  return length / 2;
}

void ReverseBytes(unsigned char* buffer, std::size_t length) {
  if (buffer) std::reverse(buffer, buffer + length);
}
