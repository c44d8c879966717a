#include "keydevice/apdu/ApduLogMask.h"

#include <cstdint>

namespace keydevice {
namespace {

constexpr std::size_t kDataOffset = 10;  // digits: CLA, INS, P1, P2, Lc

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int ByteAt(const char* text, std::size_t offset) {
  const int high = Digit(text[offset]);
  const int low = Digit(text[offset + 1]);
  return high < 0 || low < 0 ? -1 : (high << 4) | low;
}

// VERIFY (00 20 / protected 04 20), CHANGE PIN (80 5E / protected 84 5E),
// EXTERNAL AUTHENTICATE (00 82), SET TRANSPORT VALUE (80 2A), WRITE KEY
// (80 D4).
bool CarriesSecretData(int cla, int ins) {
  switch (ins) {
    case 0x20: return cla == 0x00 || cla == 0x04;
    case 0x5E: return cla == 0x80 || cla == 0x84;
    case 0x82: return cla == 0x00;
    case 0x2A:
    case 0xD4: return cla == 0x80;
    default: return false;
  }
}

struct StarRun {
  char stars[kMaskStarsLength + 1];
  constexpr StarRun() : stars() {
    for (std::size_t i = 0; i < kMaskStarsLength; ++i) stars[i] = '*';
    stars[kMaskStarsLength] = '\0';
  }
};
constexpr StarRun kStars;

}  // namespace

CommandLogMask FindSecretDataInCommand(const char* command, std::size_t length) {
  CommandLogMask mask;
  if (!command || length <= kDataOffset) return mask;
  if (!CarriesSecretData(ByteAt(command, 0), ByteAt(command, 2))) return mask;
  // Lc is the sender's word, not a bound: one that understates the data
  // would leave PIN digits in clear. Everything after it is hidden.
  mask.maskStart = kDataOffset;
  mask.maskLength = length - kDataOffset;
  return mask;
}

bool ReplyIsSecret(const char* command, std::size_t length) {
  // GET FILE INFO (80 34) with P1 3B, whatever its Le.
  constexpr std::size_t kHeaderDigits = 6;
  return command && length >= kHeaderDigits && ByteAt(command, 0) == 0x80 &&
         ByteAt(command, 2) == 0x34 && ByteAt(command, 4) == 0x3B;
}

const char* MaskStars() { return kStars.stars; }

}  // namespace keydevice
