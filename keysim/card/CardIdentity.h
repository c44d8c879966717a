// The chip's identity as GET KEY DATA answers it: item 0 (tagged identity
// block), item 1 (chip data) and item 4 (chip version).
#pragma once

#include <cstdint>
#include <string>

#include "keysim/card/Bytes.h"

namespace keysim {

struct CardIdentity {
  Bytes tag01 = {0x00, 0x01};
  std::uint16_t chipType = 0x0150;
  Bytes chipSerial;                   // tag 03
  Bytes tag04 = {0x00, 0x00, 0x10, 0x00};
  bool hasTag05 = true;
  std::uint8_t modelCharacter = '3';  // byte 1 of tag 05
  std::string serialNumber;           // bytes 6.. of tag 05
  Bytes chipData;                     // item 1, 8 bytes
  std::uint8_t chipVersion = 0x50;    // below 64: the older chip
  // 16-byte item 4 with the version at byte 14 (byte 0 then holds 0x01).
  bool longItem4 = false;

  bool OlderChip() const { return chipVersion < 64; }
  Bytes Item0() const;
  Bytes Item1() const { return chipData; }
  Bytes Item4() const;
};

}  // namespace keysim
