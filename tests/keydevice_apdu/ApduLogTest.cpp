// The level-1 log lines of XSendAPDU: every command as sent, except the PIN
// data of VERIFY and CHANGE PIN and the keys of the personalisation
// commands, shown as one '*' per digit; and every reply, except the one
// that carries the user PIN's verification value.
#include <gtest/gtest.h>

#include <string>

#include "keydevice/apdu/ApduLogMask.h"
#include "tests/keydevice_apdu/KeyFixture.h"

namespace apdu_test {
namespace {

std::string Masked(const std::string& command) {
  const keydevice::CommandLogMask mask =
      keydevice::FindSecretDataInCommand(command.c_str(), command.size());
  std::string shown = command;
  for (std::size_t i = 0; i < mask.maskLength; ++i) shown[mask.maskStart + i] = '*';
  return shown;
}

struct MaskCase {
  const char* name;
  std::string command;
  std::string shown;
};

class CommandMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CommandMaskTest, ShowsWhatTheLogMayShow) {
  EXPECT_EQ(Masked(GetParam().command), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandMaskTest,
    ::testing::Values(
        MaskCase{"Verify", "00200000084131423243334434", "0020000008****************"},
        MaskCase{"VerifyProtected", "04200001083E1F2A9C0D4B7788", "0420000108****************"},
        MaskCase{"VerifyLowerCase", "002000000866a1b2c3d4e5f607", "0020000008****************"},
        MaskCase{"ChangePin", "805E01001011223344556677880011223344556677",
                 "805E010010********************************"},
        MaskCase{"ChangePinProtected", "845E0100100123456789ABCDEFFEDCBA9876543210",
                 "845E010010********************************"},
        // Lc is no bound: what follows the data it counts is hidden too.
        MaskCase{"VerifyWithTrailingLe", "002000000211223344", "0020000002********"},
        // A count beyond the text hides what there is.
        MaskCase{"VerifyShorterThanLc", "0020000010112233", "0020000010******"},
        MaskCase{"VerifyUnreadableLc", "00200000GG11223344", "00200000GG********"},
        // An Lc that understates the data hides no less of it.
        MaskCase{"VerifyLcUnderstatesData", "00200000013132333435363738", "0020000001****************"},
        MaskCase{"ChangePinLcUnderstatesData", "805E0100021122334455667788",
                 "805E010002****************"},
        // The personalisation commands: keys, PIN values, the proof under
        // the master-file key.
        MaskCase{"WriteKey", "80D401000D3AF0EF55013144414137364143",
                 "80D401000D**************************"},
        MaskCase{"WriteKeyLowerCase", "80d4011115" "30f0f033060102030405060708090a0b0c0d0e0f10",
                 "80d4011115******************************************"},
        MaskCase{"ExternalAuthenticate", "00820000080123456789ABCDEF", "0082000008****************"},
        MaskCase{"SetTransportValue", "802A000008EF4531FB48CC3B61", "802A000008****************"},
        // Same instructions under other classes, and the personalisation
        // commands that carry nothing secret.
        MaskCase{"OtherClassIns82", "8082000002AABB", "8082000002AABB"},
        MaskCase{"OtherClassInsD4", "00D4010002AABB", "00D4010002AABB"},
        MaskCase{"CreateFile", "80E002000B000001004CF0F1010000FF", "80E002000B000001004CF0F1010000FF"},
        MaskCase{"EraseDf", "800E000000", "800E000000"},
        MaskCase{"Confirm", "80EE000000", "80EE000000"},
        // No data: nothing to hide.
        MaskCase{"PinStatus", "0020000000", "0020000000"},
        MaskCase{"VerifyPoll", "0020010000", "0020010000"},
        MaskCase{"ChangePinPoll", "845E010000", "845E010000"},
        MaskCase{"SelectFile", "00A4000002ADF1", "00A4000002ADF1"},
        MaskCase{"UpdateBinary", "00D60000041122AABB", "00D60000041122AABB"},
        MaskCase{"GetChallenge", "0084000008", "0084000008"},
        // INS 0x20 or 0x5E under a class of another command.
        MaskCase{"OtherClassIns20", "8020000002AABB", "8020000002AABB"},
        MaskCase{"OtherClassIns5E", "005E000002AABB", "005E000002AABB"},
        MaskCase{"ShortText", "0020", "0020"}),
    [](const auto& info) { return info.param.name; });

class ApduLogLineTest : public ScriptedKeyTest {};

TEST_F(ApduLogLineTest, VerifyLineIsMaskedAndClosingLineComplete) {
  CapturedLog log;
  hid->Script({Status(0x63C4)});
  Send("042000000813579BDF02468ACE");
  const std::string text = log.ApduLog();
  EXPECT_NE(text.find("\t[MSP::XSendAPDU: *szCommand=0420000008****************\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("13579BDF02468ACE"), std::string::npos);
  EXPECT_NE(text.find("\tszReply = ,return value len=0x00000000,ulSW = 0x63c4,MSP::XSendAPDU]"),
            std::string::npos)
      << text;
}

TEST_F(ApduLogLineTest, OtherCommandsAndRepliesAreLoggedAsTheyAre) {
  CapturedLog log;
  hid->Script({Answer("A1B2C3D4E5F607089000")});
  Send("0084000008");
  const std::string text = log.ApduLog();
  EXPECT_NE(text.find("[MSP::XSendAPDU: *szCommand=0084000008\n"), std::string::npos) << text;
  EXPECT_NE(text.find("szReply = A1B2C3D4E5F60708,return value len=0x00000008,ulSW = 0x9000,"
                      "MSP::XSendAPDU]"),
            std::string::npos)
      << text;
}

struct ReplyCase {
  const char* command;
  bool secret;
};

TEST(ApduReplyMask, OnlyTheAuthenticationItemIsSecret) {
  const ReplyCase cases[] = {{"80343B00FF", true},  {"80343B0008", true},  {"80343b0008", true},
                             {"803401000C", false}, {"803200001E", false}, {"0084000008", false},
                             {"00343B00FF", false},  {"8034", false}};
  for (const ReplyCase& c : cases)
    EXPECT_EQ(keydevice::ReplyIsSecret(c.command, std::string(c.command).size()), c.secret)
        << c.command;
}

TEST_F(ApduLogLineTest, AuthenticationItemReplyIsMaskedDigitForDigit) {
  CapturedLog log;
  hid->Script({Answer("3144414137364143" "9000")});
  Send("80343B0008");
  const std::string text = log.ApduLog();
  EXPECT_NE(text.find("[MSP::XSendAPDU: *szCommand=80343B0008\n"), std::string::npos) << text;
  EXPECT_NE(text.find("szReply = ****************,return value len=0x00000008,ulSW = 0x9000,"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("3144414137364143"), std::string::npos);
}

TEST_F(ApduLogLineTest, FailedExchangeLogsNoReplyText) {
  CapturedLog log;
  hid->Script({TransportFailure()});
  Send("0084000008");
  EXPECT_NE(log.ApduLog().find("szReply = ,return value len=0xffffffff,ulSW = 0x0000,"),
            std::string::npos)
      << log.ApduLog();
}

}  // namespace
}  // namespace apdu_test
