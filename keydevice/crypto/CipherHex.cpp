#include "keydevice/crypto/CipherHex.h"

namespace keydevice {

namespace {
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
constexpr char kUpperDigits[] = "0123456789ABCDEF";
}  // namespace

bool IsHexText(const char* text, std::size_t length) {
  if (!text) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (DigitValue(text[i]) < 0) return false;
  return true;
}

int HexToBin(const char* text, std::size_t length, unsigned char* output, std::size_t capacity) {
  const std::size_t bytes = HexToBinSize(length);
  if (!output || bytes > capacity || !IsHexText(text, length)) return -1;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = DigitValue(text[2 * i]);
    const int low = 2 * i + 1 < length ? DigitValue(text[2 * i + 1]) : 0;
    output[i] = static_cast<unsigned char>((high << 4) | low);
  }
  return static_cast<int>(bytes);
}

void BinToHex(const unsigned char* bytes, std::size_t count, char* output) {
  for (std::size_t i = 0; i < count; ++i) {
    output[2 * i] = kUpperDigits[bytes[i] >> 4];
    output[2 * i + 1] = kUpperDigits[bytes[i] & 0x0F];
  }
  output[2 * count] = '\0';
}

}  // namespace keydevice
