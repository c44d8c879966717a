#include "keydevice/session/KeyIdentityData.h"

#include <cstring>

#include "keydevice/crypto/CipherHex.h"

namespace keydevice {
namespace {

// Reads one tag and its length byte; the value must lie within the data.
// fixedLength < 0 accepts any length.
bool ReadTag(const unsigned char* data, std::size_t length, std::size_t* offset,
             unsigned char tag, int fixedLength, const unsigned char** value,
             std::size_t* valueLength) {
  if (length - *offset < 2 || data[*offset] != tag) return false;
  const std::size_t declared = data[*offset + 1];
  if (fixedLength >= 0 && declared != static_cast<std::size_t>(fixedLength)) return false;
  if (length - *offset - 2 < declared) return false;
  *value = data + *offset + 2;
  *valueLength = declared;
  *offset += 2 + declared;
  return true;
}

// Serials are hex: 31 bytes fill the 64-byte field with its NUL.
void HexInto(char (&text)[kIdentityTextSize], const unsigned char* bytes, std::size_t count) {
  const std::size_t fits = (kIdentityTextSize - 1) / 2;
  BinToHex(bytes, count < fits ? count : fits, text);
}

void TextInto(char (&text)[kIdentityTextSize], const unsigned char* bytes, std::size_t count) {
  const std::size_t copied = count < kIdentityTextSize - 1 ? count : kIdentityTextSize - 1;
  std::memcpy(text, bytes, copied);
  text[copied] = '\0';
}

constexpr std::size_t kModelByte = 1;
constexpr std::size_t kSerialStart = 6;
// The longer item 4 carries the version here.
constexpr std::size_t kLongItem4VersionByte = 14;
constexpr std::size_t kLongItem4Threshold = 10;

}  // namespace

bool ParseKeyDataItem0(const unsigned char* data, std::size_t length, KeyDataItem0* item) {
  if (!data || !item) return false;
  *item = KeyDataItem0{};
  std::size_t offset = 0;
  const unsigned char* value = nullptr;
  std::size_t valueLength = 0;
  if (!ReadTag(data, length, &offset, 0x01, 2, &value, &valueLength)) return false;
  if (!ReadTag(data, length, &offset, 0x02, 2, &value, &valueLength)) return false;
  const auto chipType = static_cast<std::uint16_t>((value[0] << 8) | value[1]);
  if (!ReadTag(data, length, &offset, 0x03, -1, &value, &valueLength)) return false;
  const unsigned char* serial = value;
  const std::size_t serialLength = valueLength;
  if (!ReadTag(data, length, &offset, 0x04, 4, &value, &valueLength)) return false;

  item->chipType = chipType;
  HexInto(item->chipSerialHex, serial, serialLength);
  if (ReadTag(data, length, &offset, 0x05, -1, &value, &valueLength)) {
    item->hasTag05 = true;
    if (valueLength > kModelByte) item->modelCode = value[kModelByte];
    if (valueLength > kSerialStart)
      TextInto(item->serialNumber, value + kSerialStart, valueLength - kSerialStart);
  }
  return true;
}

bool ModelCharacterIsDerived(std::uint32_t modelCode) { return (modelCode & 0xF0) == 0x30; }

std::uint32_t ModelCharacterFromChipType(std::uint16_t chipType, std::uint32_t current) {
  if (chipType == 0) return current;
  const unsigned family = (chipType >> 8) & 0xF;
  const unsigned variant = (chipType >> 4) & 0xF;
  if (family == 1) {
    if (variant >= 4 && variant <= 8) return '1' + (variant - 4);
    if (variant == 9) return '9';
    return '0';
  }
  if (family == 7) {
    if (variant == 4) return '6';
    if (variant == 5) return '7';
    return '8';
  }
  return '0';
}

std::uint32_t ChipVersionFromItem4(const unsigned char* data, std::size_t length,
                                   bool modelDerived) {
  if (!data || length == 0) return 0;
  // A longer item too short to reach byte 14 has none there: byte 0 stands.
  if (!modelDerived && length > kLongItem4Threshold && length > kLongItem4VersionByte)
    return data[kLongItem4VersionByte];
  return data[0];
}

}  // namespace keydevice
