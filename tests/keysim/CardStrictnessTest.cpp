// Commands a real card refuses are refused by the simulated one too: each
// case is a wrong command next to its right form, so a refusal is never the
// key refusing everything.
#include <gtest/gtest.h>

#include "CardHarness.h"
#include "keysim/bench/KeyOptions.h"
#include "keysim/card/KeyValues.h"

namespace {

using keysim::Profile;
namespace values = keysim::values;

std::string TextHex(const std::string& text) { return oracle::Hex(oracle::Bytes(text.begin(), text.end())); }

std::string MasterKeyHex() {
  return oracle::Hex(oracle::Bytes(std::begin(values::kMasterFileKey), std::end(values::kMasterFileKey)));
}

std::string ProtectedVerify(CardHarness& key, int reference, const oracle::Bytes& block) {
  char header[16];
  std::snprintf(header, sizeof header, "042000%02X08", reference);
  return header + oracle::Hex(oracle::Des(block, key.Challenge(), true));
}

struct Refusal {
  const char* name;
  const char* wrong;
  std::uint16_t sw;
};

// Commands that differ from what the host's templates print.
class MalformedCommand : public ::testing::TestWithParam<Refusal> {};

TEST_P(MalformedCommand, IsRefused) {
  CardHarness key;
  key.SelectApplication();
  EXPECT_EQ(GetParam().sw, key.Send(GetParam().wrong).sw);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCommand,
    ::testing::Values(
        // Data and a trailing Le byte: the Le is not dropped, the command is refused.
        Refusal{"SelectWithTrailingLe", "00A4000002ADF100", 0x6700},
        Refusal{"UpdateWithTrailingLe", "00D60000020102FF", 0x6700},
        Refusal{"KeyExchangeProbeWithoutP3", "80F40200", 0x6700},
        Refusal{"KeyExchangeProbeWithLe", "80F4020008", 0x6700},
        Refusal{"KeyExchangeProbeWithData", "80F402000101", 0x6700},
        Refusal{"KeyGenerateWithoutP3", "80F60000", 0x6700},
        Refusal{"KeyGenerateWithLe", "80F6000010", 0x6700},
        Refusal{"EraseWithoutP3", "800E0000", 0x6700},
        Refusal{"EraseWithLe", "800E000001", 0x6700},
        Refusal{"ConfirmWithoutP3", "80EE0000", 0x6700},
        Refusal{"ConfirmWithLe", "80EE000004", 0x6700},
        Refusal{"ConfirmWithData", "80EE00000101", 0x6700},
        Refusal{"PinStatusWithoutP3", "00200000", 0x6700},
        Refusal{"PinStatusWithLe", "0020000008", 0x6700},
        Refusal{"VerifyPollWithLe", "0020010002", 0x6700},
        Refusal{"ChangePollWithoutP3", "805E0100", 0x6700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RightForms, OfTheRefusedCommandsAreAccepted) {
  CardHarness key;
  key.SelectApplication();
  EXPECT_EQ(0x9000, key.Send("80F4020000").sw);
  EXPECT_EQ(0x6102, key.Send("0020000000").sw);
  EXPECT_EQ(0x6986, key.Send("0020010000").sw);  // nothing waits
  EXPECT_EQ(0x6986, key.Send("805E010000").sw);
  EXPECT_EQ(0x6982, key.Send("80EE000000").sw);  // second PIN not verified
}

TEST(PinLookup, NeedsTheApplicationSelected) {
  CardHarness key;
  const oracle::Bytes block = oracle::PinBlock(values::kChangedUserPin);
  EXPECT_EQ(0x6A88, key.Send(ProtectedVerify(key, 0, block)).sw);
  EXPECT_EQ(0x6A88, key.Send("0020000000").sw);
  key.SelectApplication();
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, 0, block)).sw);
}

// A poll completes only the waiting command of its own form.
TEST(ButtonPoll, MustHaveTheFormOfTheCommandItPolls) {
  CardHarness key;
  key.card.Options().confirmVerify = true;
  key.card.Options().confirmChangePin = true;
  key.SelectApplication();
  EXPECT_EQ(0x6C1E, key.Send(ProtectedVerify(key, 0, oracle::PinBlock(values::kChangedUserPin))).sw);
  key.card.Press(keysim::Button::Ok);
  EXPECT_EQ(0x6986, key.Send("0020010000").sw);  // plain poll
  EXPECT_EQ(0x6986, key.Send("0420010100").sw);  // other PIN
  EXPECT_EQ(0x9000, key.Send("0420010000").sw);
  EXPECT_EQ(0x6986, key.Send("0420010000").sw);  // answered once

  // A plain VERIFY waits for a plain poll.
  EXPECT_EQ(0x6C1E, key.Send("0020000008" + oracle::Hex(oracle::PinBlock(values::kChangedUserPin))).sw);
  key.card.Press(keysim::Button::Ok);
  EXPECT_EQ(0x6986, key.Send("0420010000").sw);
  EXPECT_EQ(0x9000, key.Send("0020010000").sw);
}

class Personalisation : public ::testing::Test {
 protected:
  Personalisation() : key(Profile::OlderChip) {}
  void Authenticate() {
    oracle::Bytes proof = oracle::Des(oracle::Hex(MasterKeyHex()), key.Challenge(), true);
    ASSERT_EQ(0x9000, key.Send("0082000008" + oracle::Hex(proof)).sw);
  }
  CardHarness key;
};

TEST_F(Personalisation, WriteKeyChecksTypeLengthAndAttributes) {
  key.SelectApplication();
  Authenticate();
  const std::string value16 = std::string(32, 'A');
  const std::string value8 = std::string(16, 'B');
  struct Case {
    const char* what;
    std::string command;
    std::uint16_t sw;
  };
  const Case cases[] = {
      {"unknown type", "80D4010015" "40F0F03301" + value16, 0x6A80},
      {"PIN with a 16-byte value", "80D4010015" "3AF0EF5501" + value16, 0x6700},
      {"key with an 8-byte value", "80D401000D" "36F0EF3301" + value8, 0x6700},
      {"key of 9 bytes", "80D401000E" "36F0EF3301" + value8 + "CC", 0x6700},
      {"header only", "80D4010005" "36F0EF3301", 0x6700},
      {"PIN with key attributes", "80D401000D" "3AF0EF3301" + value8, 0x6A80},
      {"key with PIN attributes", "80D4010015" "36F0EF5501" + value16, 0x6A80},
      {"PIN reference 2", "80D402000D" "3AF0EF5501" + value8, 0x6A86},
      {"P1 other than 01", "80D4000015" "36F0EF3301" + value16, 0x6A86},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sw, key.Send(c.command).sw) << c.what;
  // The right forms of the same keys.
  EXPECT_EQ(0x9000, key.Send("80D4010015" "36F0EF3301" + value16).sw);
  EXPECT_EQ(0x9000, key.Send("80D401000D" "3AF0EF5501" + value8).sw);
  EXPECT_EQ(0x9000, key.Send("80D401110D" "30F0F03300" + value8).sw);
  EXPECT_EQ(0x9000, key.Send("80D4011215" "31F0F03310" + value16).sw);
}

TEST_F(Personalisation, CreateFileChecksTheDescriptorLength) {
  key.SelectApplication();
  Authenticate();
  EXPECT_EQ(0x6700, key.Send("80E0020008" "0000070020F0F107").sw);          // 8 of 11 bytes
  EXPECT_EQ(0x6700, key.Send("80E002000C" "0000070020F0F1070000FFFF").sw);  // 12
  EXPECT_EQ(0x6700, key.Send("80E0010009" "ADF2F000F1F18001FF").sw);        // no DF name
  const std::string longName = TextHex(std::string(17, 'N'));
  EXPECT_EQ(0x6700, key.Send("80E001001A" "ADF2F000F1F18001FF" + longName).sw);
  EXPECT_EQ(0x9000, key.Send("80E002000B" "0000070020F0F1070000FF").sw);
}

TEST_F(Personalisation, ExternalAuthenticateCountsWrongProofs) {
  const oracle::Bytes wrongKey(16, 0x42);
  for (int left = values::kPinTryLimit - 1; left >= 0; --left) {
    oracle::Bytes proof = oracle::Des(wrongKey, key.Challenge(), true);
    EXPECT_EQ(0x63C0 | left, key.Send("0082000008" + oracle::Hex(proof)).sw);
  }
  // Blocked: even the right key is refused.
  oracle::Bytes proof = oracle::Des(oracle::Hex(MasterKeyHex()), key.Challenge(), true);
  EXPECT_EQ(0x6983, key.Send("0082000008" + oracle::Hex(proof)).sw);
  EXPECT_EQ(0x6982, key.Send("800E000000").sw);
}

TEST_F(Personalisation, RightProofRestoresTheCount) {
  const oracle::Bytes wrongKey(16, 0x42);
  oracle::Bytes proof = oracle::Des(wrongKey, key.Challenge(), true);
  EXPECT_EQ(0x63C5, key.Send("0082000008" + oracle::Hex(proof)).sw);
  Authenticate();
  proof = oracle::Des(wrongKey, key.Challenge(), true);
  EXPECT_EQ(0x63C5, key.Send("0082000008" + oracle::Hex(proof)).sw);
}

// Access bytes: F1 needs the user PIN; 11/33 on EF 0005 read with the PIN,
// write only with the master-file authentication.
TEST(AccessModel, EachAccessByteHasItsOwnCondition) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00A40000020005").sw);
  EXPECT_EQ(0x6982, key.Send("00B0000004").sw);
  EXPECT_EQ(0x6982, key.Send("00D600000101").sw);
  ASSERT_EQ(0x9000, key.Send(ProtectedVerify(key, 0, oracle::PinBlock(values::kChangedUserPin))).sw);
  EXPECT_EQ(0x9000, key.Send("00B0000004").sw);
  EXPECT_EQ(0x6982, key.Send("00D600000101").sw);  // 33: not the PIN's
  ASSERT_EQ(0x9000, key.Send("00A40000020002").sw);
  EXPECT_EQ(0x9000, key.Send("00D600000101").sw);  // F1: the PIN's
}

TEST(AccessModel, LeavingTheApplicationForgetsItsPins) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send(ProtectedVerify(key, 0, oracle::PinBlock(values::kChangedUserPin))).sw);
  // Selecting the application again keeps the state.
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00A40000020002").sw);
  EXPECT_EQ(0x9000, key.Send("00D600000101").sw);
  // Through the master file and back: the PIN must be verified again.
  ASSERT_EQ(0x61, key.Send("00A40000023F00").sw >> 8);
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00A40000020002").sw);
  EXPECT_EQ(0x6982, key.Send("00D600000101").sw);
}

// Re-personalisation: after CONFIRM, files are created and written only
// once the protected VERIFY under item 3B has passed.
TEST(RepersonalisationProof, NeedsTheProofAfterConfirm) {
  CardHarness key;
  key.SelectApplication();
  // A user PIN verified before CONFIRM does not count.
  ASSERT_EQ(0x9000, key.Send(ProtectedVerify(key, 0, oracle::PinBlock(values::kChangedUserPin))).sw);
  ASSERT_EQ(0x9000, key.Send(ProtectedVerify(key, 1, oracle::PinBlock(values::kSecondPin))).sw);
  ASSERT_EQ(0x9000, key.Send("80EE000000").sw);
  EXPECT_EQ(0x6982, key.Send("80E002000B0000020474F0F1020000FF").sw);
  ASSERT_EQ(0x9000, key.Send("00A40000020002").sw);
  EXPECT_EQ(0x6982, key.Send("00D600000101").sw);
  // A plain VERIFY with the item is no proof.
  Answer item = key.Send("80343B0008");
  ASSERT_EQ(0x9000, item.sw);
  EXPECT_EQ(0x9000, key.Send("0020000008" + item.data).sw);
  EXPECT_EQ(0x6982, key.Send("80E002000B0000020474F0F1020000FF").sw);
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, 0, oracle::Hex(item.data))).sw);
  EXPECT_EQ(0x9000, key.Send("80E002000B0000020474F0F1020000FF").sw);
}

TEST(ScriptedAnswer, AnswersTheChosenCommandThenTheCardAgain) {
  CardHarness key;
  key.SelectApplication();
  key.card.ScriptAnswer({{0x80, 0x32, 0x00, 0x01}, {{0xAA, 0xBB}, 0x6A80}, 2});
  EXPECT_EQ(0x6A80, key.Send("8032000108").sw);
  Answer again = key.Send("8032000108");
  EXPECT_EQ(0x6A80, again.sw);
  EXPECT_EQ("AABB", again.data);
  EXPECT_EQ(0x9000, key.Send("8032000108").sw);
  // Other commands are not touched.
  EXPECT_EQ(0x9000, key.Send("8032000407").sw);
}

TEST(ScriptedAnswer, OptionTextAndItsMistakes) {
  keysim::SimulatedKey simulated("k1", keysim::SteadyClock::Instance(), {}, "path");
  keysim::LoadProfile(Profile::Personalised, {}, &simulated.card);
  simulated.card.PowerUp();
  std::string error;
  for (const char* bad : {"80EE", "80EE,9000,,0", "80EE,90", "ZZ,9000", ",9000", "80EE,9000,ABC", "a,b,c,d,e"})
    EXPECT_FALSE(keysim::ApplyKeyOption(&simulated, "answer", bad, &error)) << bad;
  ASSERT_TRUE(keysim::ApplyKeyOption(&simulated, "answer", "80EE000000,6A80,0102,2", &error)) << error;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ("01026A80", oracle::Hex(simulated.card.Exchange(oracle::Hex("80EE000000"), nullptr)));
  EXPECT_EQ("6982", oracle::Hex(simulated.card.Exchange(oracle::Hex("80EE000000"), nullptr)));
}

TEST(KeyDataItem0, ShortLeAnsweredDirectlyOrThrough6C) {
  CardHarness usual;
  EXPECT_EQ(0x6C31, usual.Send("803200001E").sw);
  CardHarness direct;
  direct.card.Options().shortItem0 = true;
  Answer item = direct.Send("803200001E");
  EXPECT_EQ(0x9000, item.sw);
  EXPECT_EQ(usual.Send("8032000031").data.substr(0, 60), item.data);
}

TEST(ProfileOptions, SecondPinAndMasterFileKey) {
  keysim::ProfileSettings settings;
  settings.secondPin = "975310";
  settings.masterFileKey = oracle::Hex("00112233445566778899AABBCCDDEEFF");
  CardHarness key;
  keysim::LoadProfile(Profile::Personalised, settings, &key.card);
  key.card.PowerUp();
  key.SelectApplication();
  EXPECT_EQ(0x63C5, key.Send(ProtectedVerify(key, 1, oracle::PinBlock(values::kSecondPin))).sw);
  EXPECT_EQ(0x9000, key.Send(ProtectedVerify(key, 1, oracle::PinBlock("975310"))).sw);
  oracle::Bytes proof = oracle::Des(settings.masterFileKey, key.Challenge(), true);
  EXPECT_EQ(0x9000, key.Send("0082000008" + oracle::Hex(proof)).sw);
}

}  // namespace
