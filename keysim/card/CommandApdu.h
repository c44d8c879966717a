// A command APDU as the key receives it: the header, then P3 as Lc with
// exactly that many data bytes, or P3 alone as Le.
#pragma once

#include <cstdint>

#include "keysim/card/Bytes.h"

namespace keysim {

struct CommandApdu {
  std::uint8_t cla = 0;
  std::uint8_t ins = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  bool hasP3 = false;  // false: the four header bytes only
  std::uint8_t p3 = 0;
  Bytes data;          // the Lc bytes when P3 counted data

  // P3 of a command without data: the expected length, or 0 for the
  // data-less polls ("...00").
  std::uint8_t Le() const { return data.empty() ? p3 : 0; }
};

enum class ParseResult { Ok, TooShort, WrongLength };

ParseResult ParseCommandApdu(const Bytes& bytes, CommandApdu* out);

// The raw command of the initialisation script: "00000000" and anything after.
bool IsRawCommand(const Bytes& bytes);

}  // namespace keysim
