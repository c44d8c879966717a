// DriverInfo's questions to the key itself, against simulated keys of both
// chip generations: present, serial number, PIN blocked. Each leaves no key
// session behind, and the PIN check spends no try.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ResultCodes.h"
#include "envcheck/key/KeyPresence.h"
#include "keydevice/session/CurrentKeySession.h"
#include "tests/keydevice_session/SimulatedKeys.h"

namespace {

using keysim::Profile;
using keysim::TransportKind;

class KeyPresence : public session_test::SimulatedKeys {
 protected:
  void TearDown() override {
    EXPECT_EQ(keydevice::CurrentKeySession(), nullptr) << "a check left its key session open";
    SimulatedKeys::TearDown();
  }
  std::uint8_t TriesLeft(const std::string& id) { return CardOf(id).FindPin(0)->triesLeft; }
};

TEST_F(KeyPresence, WithoutAKeyEveryQuestionIs1011) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  int length = sizeof buffer;
  EXPECT_EQ(envcheck::CheckKeyConnected(), result::kNoUsableKey);
  EXPECT_EQ(envcheck::CheckKeySerial(), result::kNoUsableKey);
  EXPECT_EQ(envcheck::CopyKeySerial(buffer, &length), result::kNoUsableKey);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#'));
  EXPECT_EQ(envcheck::CheckPinBlocked(), result::kNoUsableKey);
}

TEST_F(KeyPresence, ForeignKeyIsNoKey) {
  AddKey(Profile::ForeignIssuer);
  EXPECT_EQ(envcheck::CheckKeyConnected(), result::kNoUsableKey);
  EXPECT_EQ(envcheck::CheckPinBlocked(), result::kNoUsableKey);
}

TEST_F(KeyPresence, SerialNumberCopiedWithoutAZero) {
  AddKey(Profile::Personalised, TransportKind::HidFeature, {{"serial", "ZKQJ240000000001"}});
  EXPECT_EQ(envcheck::CheckKeyConnected(), 0u);
  EXPECT_EQ(envcheck::CheckKeySerial(), 0u);
  char buffer[17];
  std::memset(buffer, '#', sizeof buffer);
  int length = 16;
  EXPECT_EQ(envcheck::CopyKeySerial(buffer, &length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(buffer, 17), "ZKQJ240000000001#");
}

TEST_F(KeyPresence, SerialNumberLongerThanTheBufferAsksForItsLength) {
  AddKey(Profile::Personalised);  // "ZKQJ2400000000001", 17 characters
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  int length = 16;
  EXPECT_EQ(envcheck::CopyKeySerial(buffer, &length), result::kInvalidArgument);
  EXPECT_EQ(length, 17);
  EXPECT_EQ(std::string(buffer, 16), std::string(16, '#'));
}

TEST_F(KeyPresence, EmptySerialNumberIs1041) {
  AddKey(Profile::Personalised, TransportKind::HidFeature, {{"tag05", "0"}});
  EXPECT_EQ(envcheck::CheckKeySerial(), result::kIdentityUnreadable);
  int length = 16;
  char buffer[16];
  EXPECT_EQ(envcheck::CopyKeySerial(buffer, &length), 0u);
  EXPECT_EQ(length, 0);
}

TEST_F(KeyPresence, PinBlockedOnBothGenerationsWithoutSpendingATry) {
  struct Case {
    const char* name;
    Profile profile;
    const char* tries;
    unsigned expected;
  };
  const Case cases[] = {
      {"newer chip, tries left", Profile::Personalised, "6", 0},
      {"newer chip, last try", Profile::Personalised, "1", 0},
      {"newer chip, blocked", Profile::Personalised, "0", result::kPinLocked},
      {"older chip, tries left", Profile::OlderChip, "6", 0},
      {"older chip, last try", Profile::OlderChip, "1", 0},
      {"older chip, blocked", Profile::OlderChip, "0", result::kPinLocked},
  };
  for (const Case& c : cases) {
    const std::string id = AddKey(c.profile, TransportKind::HidFeature, {{"tries", c.tries}});
    const std::uint8_t before = TriesLeft(id);
    EXPECT_EQ(envcheck::CheckPinBlocked(), c.expected) << c.name;
    EXPECT_EQ(TriesLeft(id), before) << c.name;
    bench.RemoveKey(id);
  }
}

TEST_F(KeyPresence, LockedPinProfileIsBlocked) {
  AddKey(Profile::LockedPin);
  EXPECT_EQ(envcheck::CheckPinBlocked(), result::kPinLocked);
}

TEST(OlderChipPinAnswer, BlockedOnlyWhenTheKeySaysSoOrCannotAnswer) {
  struct Case {
    std::uint32_t answer;
    bool blocked;
  };
  const Case cases[] = {
      {0x63C0, true},      {0x6983, true},      {0x63C1, false},     {0x63C6, false},
      {0, false},          {0x9000, false},     {0x8000000E, true},  {0x8000000F, true},
      {0x80000010, true},  {0x80000000, true},  {0x6A88, false},     {0x6D00, false},
  };
  for (const Case& c : cases) EXPECT_EQ(envcheck::OlderChipPinBlocked(c.answer), c.blocked) << std::hex << c.answer;
}

TEST(NewerChipPinAnswer, TriesLeftInTheLowNibble) {
  const unsigned char none[2] = {0x60, 0x80}, some[2] = {0x63, 0x00};
  EXPECT_TRUE(envcheck::NewerChipPinBlocked(0, none, 2));
  EXPECT_FALSE(envcheck::NewerChipPinBlocked(0, some, 2));
  EXPECT_TRUE(envcheck::NewerChipPinBlocked(0x6A88, some, 2));
  EXPECT_TRUE(envcheck::NewerChipPinBlocked(0, some, 0));
}

}  // namespace
