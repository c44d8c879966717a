// Reading the identity from key-data bytes laid out as the key sends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keydevice/session/KeyIdentityData.h"

namespace session_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string Ascii(const std::string& text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

// The 49-byte item of a key: chip type 0x0150, an 8-byte chip serial, and
// tag 05 with model "3" and a 17-character serial number.
const std::string kTags1To4 = "01020001" "02020150" "03085A4B240100000001" "040400001000";
const std::string kTag05 = "0517" "00" "33" "00000000" + Ascii("ZKQJ2400000000001");

struct ItemCase {
  const char* name;
  std::string hex;
  bool parses;
  std::uint16_t chipType;
  std::string chipSerialHex;
  bool hasTag05;
  std::uint32_t modelCode;
  std::string serialNumber;
};

class KeyDataItem0Test : public ::testing::TestWithParam<ItemCase> {};

TEST_P(KeyDataItem0Test, ReadsTheTagsInOrder) {
  const ItemCase& c = GetParam();
  const Bytes data = Hex(c.hex);
  keydevice::KeyDataItem0 item;
  ASSERT_EQ(keydevice::ParseKeyDataItem0(data.data(), data.size(), &item), c.parses);
  if (!c.parses) return;
  EXPECT_EQ(item.chipType, c.chipType);
  EXPECT_EQ(std::string(item.chipSerialHex), c.chipSerialHex);
  EXPECT_EQ(item.hasTag05, c.hasTag05);
  EXPECT_EQ(item.modelCode, c.modelCode);
  EXPECT_EQ(std::string(item.serialNumber), c.serialNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Items, KeyDataItem0Test,
    ::testing::Values(
        ItemCase{"Full", kTags1To4 + kTag05, true, 0x0150, "5A4B240100000001", true, '3',
                 "ZKQJ2400000000001"},
        ItemCase{"WithoutTag05", kTags1To4, true, 0x0150, "5A4B240100000001", false, 0, ""},
        // Six bytes of tag 05 carry a model but no serial number.
        ItemCase{"ShortTag05", kTags1To4 + "0506004100000000", true, 0x0150, "5A4B240100000001", true,
                 'A', ""},
        ItemCase{"Tag05OfOneByte", kTags1To4 + "050100", true, 0x0150, "5A4B240100000001", true, 0, ""},
        ItemCase{"Tag05PastTheEnd", kTags1To4 + "0520003300", true, 0x0150, "5A4B240100000001", false,
                 0, ""},
        ItemCase{"TagsOutOfOrder", "02020150" "01020001" "03085A4B240100000001" "040400001000",
                 false},
        ItemCase{"Tag04Missing", "01020001" "02020150" "03085A4B240100000001", false},
        ItemCase{"Tag02WrongLength", "01020001" "0203015000" "03085A4B240100000001" "040400001000",
                 false},
        ItemCase{"SerialPastTheEnd", "01020001" "02020150" "03405A4B", false},
        ItemCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(KeyDataItem0, LongTextsAreClippedToTheirFields) {
  // A 40-byte chip serial and a 100-character serial number.
  std::string hex = "01020001" "02020150" "0328" + std::string(80, 'A') + "040400001000";
  hex += "056A" "0033" "00000000" + Ascii(std::string(100, '7'));
  const Bytes data = Hex(hex);
  keydevice::KeyDataItem0 item;
  ASSERT_TRUE(keydevice::ParseKeyDataItem0(data.data(), data.size(), &item));
  EXPECT_EQ(std::string(item.chipSerialHex), std::string(62, 'A'));
  EXPECT_EQ(std::string(item.serialNumber), std::string(63, '7'));
}

struct ModelCase {
  std::uint16_t chipType;
  char expected;
};

class ModelCharacterTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelCharacterTest, FollowsTheChipType) {
  EXPECT_EQ(keydevice::ModelCharacterFromChipType(GetParam().chipType, '3'),
            static_cast<std::uint32_t>(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    ChipTypes, ModelCharacterTest,
    ::testing::Values(ModelCase{0x0140, '1'}, ModelCase{0x0150, '2'}, ModelCase{0x0160, '3'},
                      ModelCase{0x0170, '4'}, ModelCase{0x0180, '5'}, ModelCase{0x0190, '9'},
                      ModelCase{0x0130, '0'}, ModelCase{0x01A0, '0'}, ModelCase{0x0740, '6'},
                      ModelCase{0x0750, '7'}, ModelCase{0x0760, '8'}, ModelCase{0x0700, '8'},
                      ModelCase{0x0250, '0'}, ModelCase{0xF14F, '1'},  // only the two nibbles count
                      ModelCase{0x0000, '3'}));                       // chip type 0: unchanged

TEST(ModelCharacter, OnlyCharactersThirtyToThreeFAreDerived) {
  EXPECT_TRUE(keydevice::ModelCharacterIsDerived('3'));
  EXPECT_TRUE(keydevice::ModelCharacterIsDerived(0x3F));
  EXPECT_FALSE(keydevice::ModelCharacterIsDerived('A'));
  EXPECT_FALSE(keydevice::ModelCharacterIsDerived(0));
}

TEST(ChipVersion, ByteZeroOrByteFourteenOfTheLongItem) {
  Bytes item4 = Hex("50000000000000");  // 7 bytes
  EXPECT_EQ(keydevice::ChipVersionFromItem4(item4.data(), item4.size(), true), 0x50u);
  EXPECT_EQ(keydevice::ChipVersionFromItem4(item4.data(), item4.size(), false), 0x50u);
  Bytes longItem4(16, 0x00);
  longItem4[0] = 0x01;
  longItem4[14] = 0x22;
  EXPECT_EQ(keydevice::ChipVersionFromItem4(longItem4.data(), longItem4.size(), false), 0x22u);
  EXPECT_EQ(keydevice::ChipVersionFromItem4(longItem4.data(), longItem4.size(), true), 0x01u);
  // Longer than 10 bytes but without a byte 14: byte 0.
  Bytes twelve(12, 0x33);
  EXPECT_EQ(keydevice::ChipVersionFromItem4(twelve.data(), twelve.size(), false), 0x33u);
}

}  // namespace
}  // namespace session_test
