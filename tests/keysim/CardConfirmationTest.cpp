// The OK and C buttons and the countdown: 0x6Cxx with the seconds left,
// then the operation's own result after OK, 0x6985 after C, 0x9302 after
// the time-out. The key's clock is moved by hand.
#include <gtest/gtest.h>

#include "CardHarness.h"
#include "keysim/card/KeyValues.h"

namespace {

using keysim::Button;

std::string ProtectedVerify(CardHarness& key, const std::string& pin, const char* reference = "00") {
  oracle::Bytes data = oracle::Des(oracle::PinBlock(pin), key.Challenge(), true);
  return std::string("042000") + reference + "08" + oracle::Hex(data);
}

std::string ProtectedChange(CardHarness& key, const std::string& oldPin, const std::string& newPin) {
  oracle::Bytes oldBlock = oracle::PinBlock(oldPin);
  oracle::Bytes data = oracle::Des(oldBlock, key.Challenge(), true);
  oracle::Bytes wrapped = oracle::Des(oldBlock, oracle::PinBlock(newPin), true);
  data.insert(data.end(), wrapped.begin(), wrapped.end());
  return "845E010010" + oracle::Hex(data);
}

class Countdown : public ::testing::Test {
 protected:
  void SetUp() override {
    key.card.Options().confirmVerify = true;
    key.card.Options().confirmChangePin = true;
    key.SelectApplication();
  }
  CardHarness key;
};

TEST_F(Countdown, VerifyWaitsCountsDownAndSucceedsAfterOk) {
  EXPECT_EQ(0x6C1E, key.Send(ProtectedVerify(key, "a1b2c3")).sw);
  EXPECT_EQ(0x6C1E, key.Send("0420010000").sw);
  key.clock.Advance(1000);
  EXPECT_EQ(0x6C1D, key.Send("0420010000").sw);
  key.clock.Advance(1500);  // 27.5 s left show as 28
  EXPECT_EQ(0x6C1C, key.Send("0420010000").sw);
  EXPECT_TRUE(key.card.Press(Button::Ok));
  EXPECT_FALSE(key.card.Press(Button::Cancel));  // already decided
  EXPECT_EQ(0x9000, key.Send("0420010000").sw);
  // The wait is over: another poll has nothing to report.
  EXPECT_EQ(0x6986, key.Send("0420010000").sw);
  EXPECT_FALSE(key.card.ConfirmationPending());
}

TEST_F(Countdown, WrongPinIsOnlyCountedOnceOkIsPressed) {
  EXPECT_EQ(0x6C1E, key.Send(ProtectedVerify(key, "nope12")).sw);
  key.card.Press(Button::Ok);
  EXPECT_EQ(0x63C5, key.Send("0420010000").sw);
}

TEST_F(Countdown, CancelAnswers6985AndLeavesTheCounter) {
  key.Send(ProtectedVerify(key, "nope12"));
  EXPECT_TRUE(key.card.Press(Button::Cancel));
  EXPECT_EQ(0x6985, key.Send("0420010000").sw);
  key.card.Options().confirmVerify = false;
  EXPECT_EQ(0x63C5, key.Send(ProtectedVerify(key, "nope12")).sw);
}

TEST_F(Countdown, TimeOutAnswers9302AndOkComesTooLate) {
  key.Send(ProtectedVerify(key, "a1b2c3"));
  key.clock.Advance(29999);
  EXPECT_EQ(0x6C01, key.Send("0420010000").sw);
  key.clock.Advance(1);
  EXPECT_FALSE(key.card.Press(Button::Ok));
  EXPECT_EQ(0x9302, key.Send("0420010000").sw);
}

TEST_F(Countdown, ChangePinAppliesTheChangeAfterOk) {
  EXPECT_EQ(0x6C1E, key.Send(ProtectedChange(key, "a1b2c3", "Zk7Q2m")).sw);
  key.clock.Advance(4000);
  EXPECT_EQ(0x6C1A, key.Send("845E010000").sw);
  key.card.Press(Button::Ok);
  EXPECT_EQ(0x9000, key.Send("845E010000").sw);
  key.card.Options().confirmVerify = false;
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, "Zk7Q2m")).sw);
}

TEST_F(Countdown, CancelledChangeKeepsTheOldPin) {
  key.Send(ProtectedChange(key, "a1b2c3", "Zk7Q2m"));
  key.card.Press(Button::Cancel);
  EXPECT_EQ(0x6985, key.Send("845E010000").sw);
  key.card.Options().confirmVerify = false;
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, "a1b2c3")).sw);
}

TEST_F(Countdown, PollOfTheOtherOperationIsRefused) {
  key.Send(ProtectedVerify(key, "a1b2c3"));
  EXPECT_EQ(0x6986, key.Send("845E010000").sw);
  EXPECT_EQ(0x6986, key.Send("0420010100").sw);
  EXPECT_EQ(0x6C1E, key.Send("0420010000").sw);
}

TEST_F(Countdown, SecondPinNeverAsksForTheButton) {
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, keysim::values::kSecondPin, "01")).sw);
}

TEST(Buttons, PressWithNothingWaiting) {
  CardHarness key;
  EXPECT_FALSE(key.card.Press(Button::Ok));
  EXPECT_FALSE(key.card.Press(Button::Cancel));
}

TEST(Buttons, UnplugForgetsTheWait) {
  CardHarness key;
  key.card.Options().confirmVerify = true;
  key.SelectApplication();
  key.Send(ProtectedVerify(key, "a1b2c3"));
  key.card.PowerUp();
  EXPECT_FALSE(key.card.Press(Button::Ok));
  EXPECT_EQ(0x6986, key.Send("0420010000").sw);
}

}  // namespace
