// Base64 with the decoder's tolerance for line breaks and other noise
// between the characters, as banks send certificates.
#include "certsign/der/Base64.h"

#include <array>

namespace der {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kSkip = 0xFF;
constexpr unsigned char kPad = 0xFE;

constexpr std::array<unsigned char, 256> MakeValues() {
  std::array<unsigned char, 256> values{};
  for (auto& v : values) v = kSkip;
  for (unsigned i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  values['='] = kPad;
  return values;
}
constexpr std::array<unsigned char, 256> kValues = MakeValues();

constexpr std::size_t kGroup = 4;

}  // namespace

bool Base64Encode(const unsigned char* data, std::size_t length, char* output, std::size_t capacity,
                  std::size_t* textLength) {
  if (!output || !textLength || (!data && length != 0)) return false;
  if (length > (static_cast<std::size_t>(-1) - 3) / 4 * 3 || capacity < Base64EncodedCapacity(length)) return false;
  char* out = output;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned triple = unsigned{data[i]} << 16 | unsigned{data[i + 1]} << 8 | data[i + 2];
    out[0] = kAlphabet[triple >> 18];
    out[1] = kAlphabet[(triple >> 12) & 0x3F];
    out[2] = kAlphabet[(triple >> 6) & 0x3F];
    out[3] = kAlphabet[triple & 0x3F];
    out += 4;
  }
  if (const std::size_t rest = length - i) {
    const unsigned triple = unsigned{data[i]} << 16 | (rest == 2 ? unsigned{data[i + 1]} << 8 : 0u);
    out[0] = kAlphabet[triple >> 18];
    out[1] = kAlphabet[(triple >> 12) & 0x3F];
    out[2] = rest == 2 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
    out[3] = '=';
    out += 4;
  }
  *out = '\0';
  *textLength = static_cast<std::size_t>(out - output);
  return true;
}

int Base64Decode(const char* text, std::size_t length, unsigned char* output, std::size_t capacity,
                 std::size_t* byteCount) {
  if (!byteCount || (!text && length != 0)) return -1;
  *byteCount = 0;
  if (length < kGroup) return 0;
  if (!output) return -1;
  std::size_t position = 0, written = 0;
  for (;;) {
    // Most groups are four alphabet characters in a row.
    if (length - position >= kGroup) {
      const unsigned v0 = kValues[static_cast<unsigned char>(text[position])];
      const unsigned v1 = kValues[static_cast<unsigned char>(text[position + 1])];
      const unsigned v2 = kValues[static_cast<unsigned char>(text[position + 2])];
      const unsigned v3 = kValues[static_cast<unsigned char>(text[position + 3])];
      if ((v0 | v1 | v2 | v3) < 64) {
        if (written + 3 > capacity) return -1;
        output[written] = static_cast<unsigned char>(v0 << 2 | v1 >> 4);
        output[written + 1] = static_cast<unsigned char>(v1 << 4 | v2 >> 2);
        output[written + 2] = static_cast<unsigned char>(v2 << 6 | v3);
        written += 3;
        position += kGroup;
        if (length - position < kGroup) break;
        continue;
      }
    }
    unsigned values[kGroup];
    unsigned pads = 0;
    std::size_t collected = 0;
    while (collected < kGroup) {
      if (position >= length) return -1;
      const unsigned char v = kValues[static_cast<unsigned char>(text[position++])];
      if (v == kSkip) continue;
      if (v == kPad) ++pads;
      values[collected++] = v == kPad ? 0 : v;
    }
    const unsigned triple = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
    const std::size_t produce = pads == 0 ? 3 : pads == 1 ? 2 : pads == 2 ? 1 : 0;
    if (written + produce > capacity) return -1;
    const unsigned char bytes[3] = {static_cast<unsigned char>(triple >> 16),
                                    static_cast<unsigned char>(triple >> 8), static_cast<unsigned char>(triple)};
    for (std::size_t i = 0; i < produce; ++i) output[written++] = bytes[i];
    if (pads != 0 || length - position < kGroup) break;
  }
  *byteCount = written;
  return 0;
}

}  // namespace der
