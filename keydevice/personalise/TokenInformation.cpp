#include "keydevice/personalise/TokenInformation.h"

#include <cstdint>
#include <cstring>

#include "keydevice/personalise/PersonalisationValues.h"

namespace keydevice::personalise {
namespace {

constexpr std::size_t kLabelField = 32;
constexpr std::size_t kManufacturerField = 32;
constexpr std::size_t kModelField = 16;
constexpr std::size_t kSerialField = 16;
constexpr std::size_t kIdentitySerialOffset = 20;  // digits: tags 01 and 02, tag 03 and its length

constexpr char kManufacturer[] = "ZK";
constexpr std::uint32_t kTokenFlags = 0x0000040D;

// The counts after the serial number, in the structure's order.
constexpr std::uint32_t kTokenCounts[] = {
    kTokenFlags,
    10,    // maximum sessions
    0,     // sessions
    5,     // maximum read/write sessions
    0,     // read/write sessions
    8,     // maximum PIN length
    1,     // minimum PIN length
    2560,  // total public memory
    0,     // free public memory
    2560,  // total private memory
    0,     // free private memory
};
constexpr unsigned char kHardwareVersion[2] = {1, 0};
constexpr unsigned char kFirmwareVersion[2] = {1, 0};

class BlockWriter {
 public:
  explicit BlockWriter(unsigned char* block) : block_(block) {}
  void Text(const char* text, std::size_t length, std::size_t field) {
    std::memcpy(block_ + at_, text, length);
    at_ += field;  // the rest of the field stays zero
  }
  void Le32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) block_[at_++] = static_cast<unsigned char>(value >> (8 * i));
  }
  void Raw(const unsigned char* bytes, std::size_t length) {
    std::memcpy(block_ + at_, bytes, length);
    at_ += length;
  }
  std::size_t Written() const { return at_; }

 private:
  unsigned char* block_;
  std::size_t at_ = 0;
};

}  // namespace

bool TokenSerialFromIdentityText(const char* identityHex, char (&serial)[kTokenSerialDigits + 1]) {
  std::memset(serial, 0, sizeof serial);
  if (!identityHex || strnlen(identityHex, kIdentitySerialOffset + kTokenSerialDigits) <
                          kIdentitySerialOffset + kTokenSerialDigits)
    return false;
  std::memcpy(serial, identityHex + kIdentitySerialOffset, kTokenSerialDigits);
  return true;
}

bool BuildTokenInformation(const char* label, const char* serial,
                           unsigned char (&block)[kTokenInformationBytes]) {
  std::memset(block, 0, sizeof block);
  if (!label) label = kDefaultTokenLabel;
  const std::size_t labelLength = strnlen(label, kLabelField + 1);
  if (labelLength > kLabelField || !serial || strnlen(serial, kSerialField + 1) != kSerialField)
    return false;
  static_assert(sizeof kTokenModel - 1 <= kModelField);

  BlockWriter writer(block);
  writer.Text(label, labelLength, kLabelField);
  writer.Text(kManufacturer, sizeof kManufacturer - 1, kManufacturerField);
  writer.Text(kTokenModel, sizeof kTokenModel - 1, kModelField);
  writer.Text(serial, kSerialField, kSerialField);
  for (std::uint32_t value : kTokenCounts) writer.Le32(value);
  writer.Raw(kHardwareVersion, sizeof kHardwareVersion);
  writer.Raw(kFirmwareVersion, sizeof kFirmwareVersion);
  // The time field, 16 bytes, stays zero.
  return writer.Written() + 16 == kTokenInformationBytes;
}

}  // namespace keydevice::personalise
