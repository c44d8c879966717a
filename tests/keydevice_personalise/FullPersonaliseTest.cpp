// The full personalisation of older chips against simulated keys: the
// commands in order, what the key holds afterwards, and where the script
// stops when a step fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PersonalisationFixture.h"
#include "PinBlockOracle.h"
#include "keydevice/personalise/PersonalisationScripts.h"
#include "keydevice/personalise/PersonalisationValues.h"
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/pin/PinOperations.h"

namespace personalise_test {
namespace {

namespace values = keydevice::personalise;
using personalised_state::BytesHex;
using keysim::Profile;
using personalised_state::TextHex;

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

class FullPersonaliseTest : public PersonalisationTest {
 protected:
  std::uint32_t Run(const char* label = "Cobaltrix Key 1.2") {
    return values::FullPersonalise(session, Bytes(values::kInitialPin), 8, label);
  }
  std::string Expected(const std::string& adfSize = "F000") {
    return personalised_state::Differences(
        personalised_state::FullyPersonalised(ChipSerialHex(), adfSize,
                                              pin_oracle::AsciiPinBlockHex(values::kInitialPin)),
        State());
  }
};

// A blank chip (master file and key only) and one that was personalised
// before end in the same state, and the initial PIN verifies.
TEST_F(FullPersonaliseTest, BlankKeyEndsPersonalisedAndTakesTheInitialPin) {
  Open(Profile::Blank);
  ASSERT_EQ(Run(), 1u);
  EXPECT_EQ(Expected(), "");
  EXPECT_EQ(keydevice::VerifyPin(session, 1, 0, Bytes(values::kInitialPin), 8), 0u);
  EXPECT_EQ(keydevice::VerifyPin(session, 1, 0, Bytes(values::kDefaultUserPin), 8), 0x63C5u);
}

TEST_F(FullPersonaliseTest, SentInTheOrderOfTheScript) {
  Open(Profile::OlderChip, {}, keysim::TransportKind::Disk);
  ASSERT_EQ(Run(), 1u);
  EXPECT_EQ(Expected(), "");
  // One command per line, as the key receives them.
  // clang-format off
  std::vector<std::string> expected = {
      "0000000000", "0084000008", "0082000008*", "00A40000023F00", "800E000000",
      "802A000008" + BytesHex(values::kTransportValue),
      "80E0000017" "3F002F00F2F201FFFF" + TextHex("1PAY.SYS.DDF01"),
      "80E002000B" "1E00000100F0EF011000FF",
      "80D4010015" "39F0F03302" + BytesHex(values::kMasterFileKey),
      "80E001000E" "ADF1F000F1F18001FF" + TextHex("ZKKEY"), "00A4000002ADF1",
      "80E002000B" "1E00000800F0EF00FF00FF",
      "80D4010015" "39F0F33300" + BytesHex(values::kApplicationMainKey),
      "80D401010D" "3AF0EF5503" + BytesHex(values::kSecondPinVerificationValue),
      "80D401000D" "3AF0EF5501" + BytesHex(values::kUserPinVerificationValue),
      "80D4010015" "36F0EF3301" + BytesHex(values::kApplicationKey),
      "80D4010015" "3833333301" + BytesHex(values::kReloadKey),
      "80D401110D" "30F0F03300" + BytesHex(values::kBlankKey8),
      "80D401110D" "31F0F03300" + BytesHex(values::kBlankKey8),
      "80D4011215" "30F0F03310" + BytesHex(values::kBlankKey16),
      "80D4011215" "31F0F03310" + BytesHex(values::kBlankKey16),
      "80D4011315" "30F0F03330" + BytesHex(values::kBlankKey16),
      "80D4011315" "31F0F03330" + BytesHex(values::kBlankKey16),
      "80D4011415" "30F0F03305" + BytesHex(values::kBlankKey16),
      "80D4011415" "31F0F03305" + BytesHex(values::kBlankKey16),
      "80D4011515" "30F0F03306" + BytesHex(values::kBlankKey16),
      "80D4011515" "31F0F03306" + BytesHex(values::kBlankKey16),
      "80E002000B000001004CF0F1010000FF", "80E002000B0000020474F0F1020000FF",
      "80E002000B00000300A0F0F1030000FF", "80E002000B0000040004F0F1040000FF",
      "80E002000B00000500201133050000FF", "80E002000B0000060020F0F00600FFFF",
      "00D681004C" "0000030006" + TextHex("QJBANK") + std::string(2 * 65, 'F'),
      "00D682004C" + std::string(2 * 76, 'F'),
      "803200001E", "8032000031",  // the key names its Le
      "00D68300A0*", "00D684000400070000",
      // The closing change: the PIN block form, then the protected change.
      "00A400000200EF", "0084000008", "845E010010*"};
  // clang-format on
  const std::vector<std::string> sent = PlainCommands();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::string& want = expected[i];
    if (want.back() == '*')
      EXPECT_EQ(sent[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << i;
    else
      EXPECT_EQ(sent[i], want) << i;
  }
}

// What differs between keys: the room for the application and how the key
// answers the identity read.
TEST_F(FullPersonaliseTest, SmallerApplicationAndIdentityReads) {
  struct Case {
    const char* name;
    keysim::OptionList options;
    const char* adfSize;
    bool resent;  // GET KEY DATA re-read with the Le the key named
  };
  const Case cases[] = {
      {"F000 refused", {{"max-df-size", "0x7800"}}, "7800", true},
      {"Le 1E answered", {{"short-item0", "1"}}, "F000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Profile::OlderChip, c.options);
    ASSERT_EQ(Run(), 1u);
    EXPECT_EQ(Expected(c.adfSize), "");
    EXPECT_EQ(Sent("80E001000EADF17800"), std::string(c.adfSize) == "7800");
    EXPECT_EQ(Sent("8032000031"), c.resent);
    keydevice::CloseKeySession(session);
    session = nullptr;
  }
}

TEST_F(FullPersonaliseTest, DefaultTokenLabelWhenNoneIsGiven) {
  Open(Profile::OlderChip);
  ASSERT_EQ(Run(nullptr), 1u);
  unsigned char label[32];
  std::uint32_t length = sizeof label;
  ASSERT_EQ(keydevice::ReadKeyFile(session, 0x0003, 0, label, &length), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(label), 16), std::string("ZK Safe Key 1.0", 16));
}

// A key that refuses the master-file key keeps everything; a step that
// fails later ends the script there, the key partly personalised.
TEST_F(FullPersonaliseTest, FirstFailingStepEndsTheScript) {
  struct Case {
    const char* name;
    const char* answer;   // keysim's scripted answer
    const char* notSent;  // a command after the failing step
    bool erased;
  };
  const Case cases[] = {
      {"ERASE DF refused", "800E000000,6982", "802A", false},
      {"WRITE KEY 5 refused", "80D401001536,6A84", "80D4010015383333", true},
      {"CREATE FILE 0003 refused", "80E002000B00000300A0,6A84", "80E002000B0000040004", true},
      {"GET KEY DATA refused after the re-read", "8032000031,6A82", "00D68300A0", true},
      {"UPDATE BINARY 0004 refused", "00D6840004,6581", "845E", true},
      {"CHANGE PIN refused", "845E0100,63C3", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Profile::OlderChip);
    Configure("answer", c.answer);
    const personalised_state::CardState before = State();
    EXPECT_EQ(Run(), 0u);
    if (*c.notSent) EXPECT_FALSE(Sent(c.notSent));
    const personalised_state::CardState after = State();
    EXPECT_EQ(personalised_state::Differences(before, after).empty(), !c.erased);
    keydevice::CloseKeySession(session);
    session = nullptr;
  }
}

TEST_F(FullPersonaliseTest, RefusedMasterFileKeyErasesNothing) {
  Open(Profile::OlderChip, {{"master-key", std::string(32, '4')}});
  const personalised_state::CardState before = State();
  EXPECT_EQ(Run(), 0u);
  EXPECT_FALSE(Sent("800E"));
  EXPECT_EQ(personalised_state::Differences(before, State()), "");
}

}  // namespace
}  // namespace personalise_test
