// The token information block, field by field as the PKCS#11 module reads
// it, and the serial number taken from key-data item 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "keydevice/personalise/TokenInformation.h"
#include "keysim/card/CardProfiles.h"

namespace {

namespace personalise = keydevice::personalise;
using Block = unsigned char[personalise::kTokenInformationBytes];

// Takes raw bytes including NULs, so the padding is compared as well.
std::string Field(const Block& block, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(block + offset), size);
}

std::string Padded(const std::string& text, std::size_t size) {
  std::string field(size, '\0');
  // The expected form of a text field: the text followed by NUL bytes up to size.
  field.replace(0, text.size(), text);
  return field;
}

// Little-endian: the bytes 0D 04 00 00 read as 0x40D.
std::uint32_t Le32(const Block& block, std::size_t offset) {
  return static_cast<std::uint32_t>(block[offset]) |
         static_cast<std::uint32_t>(block[offset + 1]) << 8 |
         static_cast<std::uint32_t>(block[offset + 2]) << 16 |
         static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

TEST(TokenInformation, FieldsAtTheirOffsets) {
  Block block;
  ASSERT_TRUE(personalise::BuildTokenInformation("Cobaltrix Key 1.2", "5A4B240100000007", block));
  EXPECT_EQ(Field(block, 0, 32), Padded("Cobaltrix Key 1.2", 32));
  EXPECT_EQ(Field(block, 32, 32), Padded("ZK", 32));
  // The maker's abbreviation, a space and eight digits.
  const std::string model = Field(block, 64, 16);
  EXPECT_EQ(model.substr(0, 3), "ZK ");
  // The first non-digit from offset 3 on must be at 11, so exactly eight digits fill offsets 3 to
  // 10.
  EXPECT_EQ(model.find_first_not_of("0123456789", 3), 11u) << model;
  EXPECT_EQ(model.substr(11), std::string(5, '\0'));
  EXPECT_EQ(Field(block, 80, 16), "5A4B240100000007");
  struct Count {
    std::size_t offset;
    std::uint32_t value;
  };
  // Offsets 96 to 136 in steps of four, the same eleven values that PersonalisedState's TokenBlock
  // writes.
  const Count counts[] = {{96, 0x0000040D}, {100, 10},   {104, 0}, {108, 5},    {112, 0}, {116, 8},
                          {120, 1},         {124, 2560}, {128, 0}, {132, 2560}, {136, 0}};
  for (const Count& c : counts) EXPECT_EQ(Le32(block, c.offset), c.value) << c.offset;
  const unsigned char versions[4] = {1, 0, 1, 0};
  // Version bytes 1, 0, 1, 0 at offset 140, followed by 16 zero bytes from 144 to 159.
  EXPECT_EQ(std::memcmp(block + 140, versions, 4), 0);
  EXPECT_EQ(Field(block, 144, 16), std::string(16, '\0'));
}

TEST(TokenInformation, LabelsAndRefusals) {
  Block block;
  // A null label gives the default label.
  ASSERT_TRUE(personalise::BuildTokenInformation(nullptr, "0123456789ABCDEF", block));
  EXPECT_EQ(Field(block, 0, 32), Padded("ZK Safe Key 1.0", 32));
  const std::string full(32, 'L');
  ASSERT_TRUE(personalise::BuildTokenInformation(full.c_str(), "0123456789ABCDEF", block));
  EXPECT_EQ(Field(block, 0, 32), full);
  // The 32-character label fills its field with no terminator, and block[32] still being 'Z' shows
  // it did not run into the manufacturer field.
  EXPECT_EQ(block[32], 'Z');

  const std::string tooLong(33, 'L');
  // In turn: a 33-character label, a serial one digit short, a serial one digit long, and a null
  // serial.
  const char* refused[][2] = {{tooLong.c_str(), "0123456789ABCDEF"},
                              {"label", "0123456789ABCDE"},
                              {"label", "0123456789ABCDEF0"},
                              {"label", nullptr}};
  for (const auto& r : refused) {
    // Filling the block with 0xAA first shows that a refusal zeroes the whole block rather than
    // leaving it untouched.
    std::memset(block, 0xAA, sizeof block);
    EXPECT_FALSE(personalise::BuildTokenInformation(r[0], r[1], block)) << r[0];
    EXPECT_EQ(Field(block, 0, sizeof block), std::string(sizeof block, '\0'));
  }
}

// The simulated key builds its own block for the profiles it starts from:
// two independent writers agree.
TEST(TokenInformation, MatchesTheSimulatedKeysOwnBlock) {
  // The same serial as bytes; its hex is the serial text passed below.
  const keysim::Bytes chipSerial = {0x5A, 0x4B, 0x24, 0x01, 0x00, 0x00, 0x01, 0x2C};
  Block block;
  ASSERT_TRUE(personalise::BuildTokenInformation("Cobaltrix Key 1.2", "5A4B24010000012C", block));
  EXPECT_EQ(keysim::Bytes(block, block + sizeof block),
            keysim::TokenInformationBlock("Cobaltrix Key 1.2", chipSerial));
}

TEST(TokenSerial, DigitsTwentyToThirtyFiveOfItemZero) {
  char serial[personalise::kTokenSerialDigits + 1];
  // Tags 01 and 02, tag 03 with its length, then its value.
  const std::string item =
      "0102AAAA"
      "02020140"
      "0308"
      "5A4B240100000007"
      "04040000000005";
  ASSERT_TRUE(personalise::TokenSerialFromIdentityText(item.c_str(), serial));
  EXPECT_STREQ(serial, "5A4B240100000007");
  // Cut to 35 digits, the value is one digit short, so the item is refused and serial is left
  // empty.
  const std::string shortItem = item.substr(0, 35);
  EXPECT_FALSE(personalise::TokenSerialFromIdentityText(shortItem.c_str(), serial));
  EXPECT_STREQ(serial, "");
  EXPECT_FALSE(personalise::TokenSerialFromIdentityText(nullptr, serial));
}

}  // namespace
