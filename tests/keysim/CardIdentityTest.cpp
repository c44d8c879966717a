// GET KEY DATA items, GET FILE INFO, the 0x6Cxx re-send rule and the raw
// reset, as the host's identity reading and initialisation send them.
#include <gtest/gtest.h>

#include "CardHarness.h"

namespace {

using keysim::Profile;

struct LeCase {
  const char* name;
  const char* wrongLe;   // the command with a wrong Le
  std::uint16_t rightLe; // the 0x6Cxx the key answers
  const char* rightCommand;
};

class WrongLeRule : public ::testing::TestWithParam<LeCase> {};

TEST_P(WrongLeRule, AnswersTheRightLengthThenTheDataOnTheResend) {
  CardHarness key;
  key.SelectApplication();
  key.Send("00A40000020001");
  const LeCase& c = GetParam();
  Answer first = key.Send(c.wrongLe);
  EXPECT_EQ(0x6C00 | c.rightLe, first.sw);
  EXPECT_EQ("", first.data);
  Answer second = key.Send(c.rightCommand);
  EXPECT_EQ(0x9000, second.sw);
  EXPECT_EQ(2u * c.rightLe, second.data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Items, WrongLeRule,
    ::testing::Values(LeCase{"item0", "803200001E", 0x31, "8032000031"},
                      LeCase{"item1", "80320001FF", 0x08, "8032000108"},
                      LeCase{"item4", "8032000400", 0x07, "8032000407"},
                      LeCase{"fileInfo", "8034010008", 0x0C, "803401000C"},
                      LeCase{"dirInfo", "80340000FF", 0x0C, "803400000C"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags 01, 02, 03, 04 and 05 in order, as the host parses them.
TEST(KeyDataItem0, CarriesTheTaggedIdentity) {
  CardHarness key;
  const keysim::CardIdentity& id = key.card.Identity();
  Answer item = key.Send("8032000031");
  ASSERT_EQ(0x9000, item.sw);
  oracle::Bytes b = oracle::Hex(item.data);
  ASSERT_EQ(49u, b.size());
  EXPECT_EQ(oracle::Hex("0102"), oracle::Bytes(b.begin(), b.begin() + 2));
  EXPECT_EQ(oracle::Hex("0202"), oracle::Bytes(b.begin() + 4, b.begin() + 6));
  EXPECT_EQ(id.chipType, b[6] << 8 | b[7]);
  EXPECT_EQ(0x03, b[8]);
  std::size_t n = b[9];
  EXPECT_EQ(oracle::Hex(id.chipSerial), oracle::Hex(oracle::Bytes(b.begin() + 10, b.begin() + 10 + n)));
  std::size_t at = 10 + n;
  EXPECT_EQ(oracle::Hex("0404"), oracle::Bytes(b.begin() + at, b.begin() + at + 2));
  at += 6;
  ASSERT_EQ(0x05, b[at]);
  std::size_t m = b[at + 1];
  const std::uint8_t* value = &b[at + 2];
  EXPECT_EQ('3', value[1]);
  EXPECT_EQ(id.serialNumber, std::string(value + 6, value + m));
  EXPECT_EQ(b.size(), at + 2 + m);
}

TEST(KeyDataItem0, WithoutTag05EndsAfterTag04) {
  CardHarness key;
  key.card.Identity().hasTag05 = false;
  Answer wrong = key.Send("8032000031");
  ASSERT_EQ(0x6C18, wrong.sw);  // 8 + 10 + 6 bytes
  Answer item = key.Send("8032000018");
  EXPECT_EQ(0x9000, item.sw);
  EXPECT_EQ("0404", item.data.substr(36, 4));
}

struct ChipCase {
  const char* name;
  Profile profile;
  bool longItem;
  std::uint8_t le;
  std::size_t versionByte;
  std::uint8_t version;
};

class ChipVersion : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipVersion, SitsWhereTheHostLooksForIt) {
  const ChipCase& c = GetParam();
  CardHarness key(c.profile);
  key.card.Identity().longItem4 = c.longItem;
  char command[16];
  std::snprintf(command, sizeof command, "80320004%02X", c.le);
  Answer item = key.Send(command);
  ASSERT_EQ(0x9000, item.sw);
  oracle::Bytes b = oracle::Hex(item.data);
  ASSERT_EQ(c.le, b.size());
  EXPECT_EQ(c.version, b[c.versionByte]);
}

INSTANTIATE_TEST_SUITE_P(Generations, ChipVersion,
                         ::testing::Values(ChipCase{"newerShort", Profile::Personalised, false, 7, 0, 0x50},
                                           ChipCase{"olderShort", Profile::OlderChip, false, 7, 0, 0x20},
                                           ChipCase{"newerLong", Profile::Personalised, true, 16, 14, 0x50},
                                           ChipCase{"olderLong", Profile::OlderChip, true, 16, 14, 0x20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileInfo, GivesTheFileSizeAsTheSecondValue) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00A40000020002").sw);
  Answer info = key.Send("803401000C");
  ASSERT_EQ(0x9000, info.sw);
  EXPECT_EQ("0002", info.data.substr(0, 4));
  EXPECT_EQ("0474", info.data.substr(4, 4));  // 1140 bytes
}

TEST(FileInfo, WithoutACurrentFileIsRefused) {
  CardHarness key;
  key.SelectApplication();
  EXPECT_EQ(0x6986, key.Send("803401000C").sw);
  EXPECT_EQ(0x6A86, key.Send("803405000C").sw);
}

TEST(RawReset, AnswersWithoutStatusWordAndForgetsTheSession) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("0020000008" + oracle::Hex(oracle::PinBlock("a1b2c3"))).sw);
  oracle::Bytes answer = key.Raw(oracle::Hex("0000000000"));
  EXPECT_EQ("3B6A00005A4B4B45592056352E30", oracle::Hex(answer));
  // The current directory is the master file again, so the EF is not found.
  EXPECT_EQ(0x6A82, key.Send("00A40000020001").sw);
  key.SelectApplication();
  Answer status = key.Send("0020000000");
  ASSERT_EQ(0x6102, status.sw);
  // Six tries of six, changed, no longer verified.
  EXPECT_EQ("6680", key.Send("00C0000002").data);
}

TEST(Challenge, IsFreshAndValidForTheNextCommandOnly) {
  CardHarness key;
  key.SelectApplication();
  Answer first = key.Send("0084000008");
  Answer second = key.Send("0084000008");
  ASSERT_EQ(0x9000, first.sw);
  EXPECT_EQ(16u, first.data.size());
  EXPECT_NE(first.data, second.data);
  oracle::Bytes challenge = oracle::Hex(second.data);
  key.Send("00A40000020001");  // anything in between spends the challenge
  oracle::Bytes proof = oracle::Des(oracle::PinBlock("a1b2c3"), challenge, true);
  EXPECT_EQ(0x6984, key.Send("0420000008" + oracle::Hex(proof)).sw);
  EXPECT_EQ(0x6700, key.Send("00840000").sw);
}

TEST(Commands, UnknownInstructionAndClass) {
  CardHarness key;
  EXPECT_EQ(0x6D00, key.Send("80AA000000").sw);
  EXPECT_EQ(0x6E00, key.Send("A0A4000002ADF1").sw);
  EXPECT_EQ(0x6E00, key.Send("80A4000002ADF1").sw);
  EXPECT_EQ(0x6700, key.Send("00A4000003ADF1").sw);
}

}  // namespace
