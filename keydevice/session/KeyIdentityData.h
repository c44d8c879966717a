// How the key's identity is read from its key-data items.
//
// Item 0 is a run of tags, fixed and in this order:
//   01 02  two bytes, not used
//   02 02  chip type, big-endian
//   03 n   chip serial (chipSerialHex)
//   04 04  four bytes, not used
//   05 m   optional: byte 1 the model character, bytes 6.. the serial number
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

struct KeyDataItem0 {
  std::uint16_t chipType = 0;
  char chipSerialHex[kIdentityTextSize] = {};
  bool hasTag05 = false;
  std::uint32_t modelCode = 0;
  char serialNumber[kIdentityTextSize] = {};
};

// False when a tag is missing, out of order or runs past the data. Texts
// longer than their 64-byte fields are clipped.
bool ParseKeyDataItem0(const unsigned char* data, std::size_t length, KeyDataItem0* item);

// A model character in 0x30-0x3F is replaced by the one the chip type gives.
bool ModelCharacterIsDerived(std::uint32_t modelCode);

// The model character for a chip type; a chip type of 0 keeps `current`.
std::uint32_t ModelCharacterFromChipType(std::uint16_t chipType, std::uint32_t current);

// The chip version in item 4: byte 0, or byte 14 of the longer variant when
// the model character was not derived.
std::uint32_t ChipVersionFromItem4(const unsigned char* data, std::size_t length,
                                   bool modelDerived);

}  // namespace keydevice
