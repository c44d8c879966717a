// VERIFY, CHANGE PIN and PIN STATUS in both PIN-block forms and both
// protections, with the try counter and blocking.
#include <gtest/gtest.h>

#include "CardHarness.h"
#include "keysim/card/KeyValues.h"

namespace {

using keysim::Profile;
namespace values = keysim::values;

// The block a host sends: the MAC on keys with file 00EF, its ASCII form
// otherwise.
oracle::Bytes HostBlock(const std::string& pin, bool macForm) {
  oracle::Bytes mac = oracle::PinBlock(pin);
  return macForm ? mac : oracle::AsciiForm(mac);
}

std::string Verify(CardHarness& key, bool protectedForm, int reference, const oracle::Bytes& block) {
  char header[16];
  oracle::Bytes data = block;
  if (protectedForm) data = oracle::Des(block, key.Challenge(), true);
  std::snprintf(header, sizeof header, "%s2000%02X08", protectedForm ? "04" : "00", reference);
  return header + oracle::Hex(data);
}

std::string Change(CardHarness& key, bool protectedForm, const oracle::Bytes& oldBlock, const oracle::Bytes& newBlock) {
  oracle::Bytes data;
  if (protectedForm) {
    oracle::Bytes proof = oracle::Des(oldBlock, key.Challenge(), true);
    oracle::Bytes wrapped = oracle::Des(oldBlock, newBlock, true);
    data = proof;
    data.insert(data.end(), wrapped.begin(), wrapped.end());
  } else {
    data = oldBlock;
    data.insert(data.end(), newBlock.begin(), newBlock.end());
  }
  return std::string(protectedForm ? "84" : "80") + "5E010010" + oracle::Hex(data);
}

struct FormCase {
  const char* name;
  Profile profile;
  bool macForm;
  bool protectedForm;
  const char* pin;
};

class PinForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(PinForms, RightPinPassesAndTheOtherFormFails) {
  const FormCase& c = GetParam();
  CardHarness key(c.profile);
  key.SelectApplication();
  EXPECT_EQ(0x63C5, key.Send(Verify(key, c.protectedForm, 0, HostBlock(c.pin, !c.macForm))).sw);
  EXPECT_EQ(0x9000, key.Send(Verify(key, c.protectedForm, 0, HostBlock(c.pin, c.macForm))).sw);
  EXPECT_EQ(0x9000, key.Send(Verify(key, c.protectedForm, 1, HostBlock(values::kSecondPin, c.macForm))).sw);
}

TEST_P(PinForms, ChangeTakesTheNewPinAndDropsTheOld) {
  const FormCase& c = GetParam();
  CardHarness key(c.profile);
  key.SelectApplication();
  oracle::Bytes oldBlock = HostBlock(c.pin, c.macForm);
  oracle::Bytes newBlock = HostBlock("Zk7Q2m", c.macForm);
  ASSERT_EQ(0x9000, key.Send(Change(key, c.protectedForm, oldBlock, newBlock)).sw);
  EXPECT_EQ(0x63C5, key.Send(Verify(key, c.protectedForm, 0, oldBlock)).sw);
  EXPECT_EQ(0x9000, key.Send(Verify(key, c.protectedForm, 0, newBlock)).sw);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PinForms,
    ::testing::Values(FormCase{"macPlain", Profile::Personalised, true, false, "a1b2c3"},
                      FormCase{"macProtected", Profile::Personalised, true, true, "a1b2c3"},
                      FormCase{"asciiPlain", Profile::OlderChip, false, false, "a1b2c3"},
                      FormCase{"asciiProtected", Profile::OlderChip, false, true, "a1b2c3"},
                      FormCase{"initialPin", Profile::InitialPin, true, true, "52817364"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinCounter, CountsDownBlocksAndAnswers6983) {
  CardHarness key;
  key.SelectApplication();
  oracle::Bytes wrong = HostBlock("wrong1", true);
  for (int left = 5; left >= 1; --left) EXPECT_EQ(0x63C0 | left, key.Send(Verify(key, true, 0, wrong)).sw);
  EXPECT_EQ(0x63C0, key.Send(Verify(key, true, 0, wrong)).sw);
  EXPECT_EQ(0x6983, key.Send(Verify(key, true, 0, HostBlock("a1b2c3", true))).sw);
  EXPECT_EQ(0x6983, key.Send(Change(key, true, HostBlock("a1b2c3", true), HostBlock("x", true))).sw);
  // The second PIN keeps its own counter.
  EXPECT_EQ(0x9000, key.Send(Verify(key, true, 1, HostBlock(values::kSecondPin, true))).sw);
}

TEST(PinCounter, RightPinRestoresTheTries) {
  CardHarness key;
  key.SelectApplication();
  key.Send(Verify(key, false, 0, HostBlock("nope12", true)));
  key.Send(Verify(key, false, 0, HostBlock("nope12", true)));
  EXPECT_EQ(0x9000, key.Send(Verify(key, false, 0, HostBlock("a1b2c3", true))).sw);
  EXPECT_EQ(0x63C5, key.Send(Verify(key, false, 0, HostBlock("nope12", true))).sw);
}

TEST(PinCounter, WrongOldPinOnChangeCounts) {
  CardHarness key;
  key.SelectApplication();
  EXPECT_EQ(0x63C5, key.Send(Change(key, true, HostBlock("nope12", true), HostBlock("Zk7Q2m", true))).sw);
  EXPECT_EQ(0x9000, key.Send(Verify(key, true, 0, HostBlock("a1b2c3", true))).sw);
}

TEST(PinCommands, MalformedOnes) {
  CardHarness key;
  key.SelectApplication();
  EXPECT_EQ(0x6A88, key.Send("0020000208" + oracle::Hex(HostBlock("a1b2c3", true))).sw);
  EXPECT_EQ(0x6700, key.Send("00200000041234ABCD").sw);
  EXPECT_EQ(0x6700, key.Send("805E0100081122334455667788").sw);
  // Protected without a challenge.
  EXPECT_EQ(0x6984, key.Send("0420000008" + oracle::Hex(HostBlock("a1b2c3", true))).sw);
}

TEST(PinStatus, NewerChipAnswersThroughGetResponse) {
  CardHarness key;
  key.SelectApplication();
  key.Send(Verify(key, true, 0, HostBlock("nope12", true)));
  ASSERT_EQ(0x6102, key.Send("0020000000").sw);
  Answer status = key.Send("00C0000002");
  ASSERT_EQ(0x9000, status.sw);
  EXPECT_EQ("6580", status.data);  // limit 6, five left, changed
}

TEST(PinStatus, InitialPinKeyHasTheChangedBitClear) {
  CardHarness key(Profile::InitialPin);
  key.SelectApplication();
  ASSERT_EQ(0x6102, key.Send("0020000000").sw);
  EXPECT_EQ("6600", key.Send("00C0000002").data);
  ASSERT_EQ(0x9000, key.Send(Change(key, true, HostBlock(values::kInitialPin, true), HostBlock("Zk7Q2m", true))).sw);
  key.Send("0020000000");
  EXPECT_EQ("6681", key.Send("00C0000002").data);  // changed and verified
}

TEST(PinStatus, OlderChipAnswersAsToAnEmptyVerify) {
  CardHarness key(Profile::OlderChip);
  key.SelectApplication();
  EXPECT_EQ(0x63C6, key.Send("0020000000").sw);
  ASSERT_EQ(0x9000, key.Send(Verify(key, true, 0, HostBlock("a1b2c3", false))).sw);
  EXPECT_EQ(0x9000, key.Send("0020000000").sw);
  // The older chip records the change in EF 0006.
  key.Send("00A40000020006");
  EXPECT_EQ("01", key.Send("00B0000001").data);
}

TEST(PinStatus, LockedProfile) {
  CardHarness key(Profile::LockedPin);
  key.SelectApplication();
  key.Send("0020000000");
  EXPECT_EQ("6080", key.Send("00C0000002").data);
  EXPECT_EQ(0x6983, key.Send(Verify(key, true, 0, HostBlock("a1b2c3", true))).sw);
}

TEST(VerifyThroughGetResponse, StatusWordArrivesAsData) {
  CardHarness key;
  key.card.Options().verifyViaGetResponse = true;
  key.SelectApplication();
  ASSERT_EQ(0x6102, key.Send(Verify(key, true, 0, HostBlock("nope12", true))).sw);
  EXPECT_EQ("63C5", key.Send("00C0000002").data);
  ASSERT_EQ(0x6102, key.Send(Verify(key, true, 0, HostBlock("a1b2c3", true))).sw);
  EXPECT_EQ("9000", key.Send("00C0000002").data);
}

}  // namespace
