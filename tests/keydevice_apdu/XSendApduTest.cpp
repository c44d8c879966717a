// MSP::XSendAPDU in plain and under secure messaging, against a scripted key.
#include <gtest/gtest.h>

#include <cstring>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/cache/SecretCache.h"
#include "tests/keydevice_apdu/KeyFixture.h"
#include "tests/keydevice_apdu/SmOracle.h"

namespace apdu_test {
namespace {

using keydevice::MSP;

class PlainExchangeTest : public ScriptedKeyTest {};

TEST_F(PlainExchangeTest, DataAndStatusWordAreSplit) {
  hid->Script({Answer("0A0B0C9000")});
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("00840000", &reply, &sw), 3);
  EXPECT_EQ(reply, "0A0B0C");
  EXPECT_EQ(sw, 0x9000u);
  EXPECT_EQ(hid->sent, std::vector<std::string>{"00840000"});
}

TEST_F(PlainExchangeTest, LowerCaseCommandDigitsAreSentAsBytes) {
  hid->Script({Status(0x9000)});
  EXPECT_EQ(Send("00a4000002adf1"), 0);
  EXPECT_EQ(hid->sent, std::vector<std::string>{"00A4000002ADF1"});
}

TEST_F(PlainExchangeTest, RawCommandAnswerIsAllData) {
  hid->Script({Answer("3B6A0000")});
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("0000000000", &reply, &sw), 4);
  EXPECT_EQ(reply, "3B6A0000");
  EXPECT_EQ(sw, 0x9000u);
}

struct MalformedText {
  const char* name;
  std::string command;
};

class MalformedCommandTest : public ScriptedKeyTest,
                             public ::testing::WithParamInterface<MalformedText> {};

TEST_P(MalformedCommandTest, RefusedWithoutReachingTheKey) {
  std::string reply;
  std::uint32_t sw = 0xDEAD;
  EXPECT_EQ(Send(GetParam().command, &reply, &sw), -2);
  EXPECT_EQ(sw, 0u);
  EXPECT_EQ(reply, "untouched");
  EXPECT_TRUE(hid->sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedCommandTest,
    ::testing::Values(MalformedText{"FourDigits", "0084"}, MalformedText{"Empty", ""},
                      MalformedText{"SevenDigits", "0084000"},
                      MalformedText{"OddLength", "00A40000020"},
                      MalformedText{"BeyondTheTextBuffer", std::string(1026, '0') + "A"},
                      MalformedText{"LongerThan1024Digits", std::string(1026, 'A')}),
    [](const auto& info) { return info.param.name; });

struct FailedAnswer {
  const char* name;
  ScriptedAnswer answer;
};

class FailedTransportTest : public ScriptedKeyTest,
                            public ::testing::WithParamInterface<FailedAnswer> {};

// A failed transfer and an answer too short to carry a status word are both
// failures of the transport: -1, status word 0, reply untouched.
TEST_P(FailedTransportTest, GivesMinusOneAndStatusZero) {
  hid->Script({GetParam().answer});
  std::string reply;
  std::uint32_t sw = 0xDEAD;
  EXPECT_EQ(Send("00840000", &reply, &sw), -1);
  EXPECT_EQ(sw, 0u);
  EXPECT_EQ(reply, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedTransportTest,
                         ::testing::Values(FailedAnswer{"TransportFails", TransportFailure()},
                                           FailedAnswer{"NoBytes", Answer("")},
                                           FailedAnswer{"OneByte", Answer("90")},
                                           FailedAnswer{"BeyondReplyBuffer",
                                                        {false, Bytes(512, 0x90)}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlainExchangeTest, LongestAnswerFillsTheReplyBuffer) {
  Bytes answer(509, 0x11);
  answer.push_back(0x90);
  answer.push_back(0x00);
  hid->Script({{false, answer}});
  std::string reply;
  EXPECT_EQ(Send("00B00000FF", &reply), 509);
  EXPECT_EQ(reply.size(), 1018u);
}

TEST_F(PlainExchangeTest, NullArgumentsAreInvalid) {
  char reply[keydevice::kReplyTextCapacity];
  std::uint32_t sw = 0xDEAD;
  const auto invalid = static_cast<std::int32_t>(keydevice::kInvalidArgument);
  EXPECT_EQ(MSP::XSendAPDU(nullptr, "00840000", reply, &sw), invalid);
  EXPECT_EQ(MSP::XSendAPDU(key, nullptr, reply, &sw), invalid);
  EXPECT_EQ(MSP::XSendAPDU(key, "00840000", nullptr, &sw), invalid);
  EXPECT_EQ(MSP::XSendAPDU(key, "00840000", reply, nullptr), invalid);
  EXPECT_EQ(sw, 0xDEADu);
  EXPECT_TRUE(hid->sent.empty());
}

// Under secure messaging the key sees the command wrapped; the host sees
// the key's wrapped answer as plain data and status word.
class ProtectedExchangeTest : public ScriptedKeyTest {
 protected:
  void SetUp() override {
    ScriptedKeyTest::SetUp();
    ActivateSecureMessaging(sessionKey);
  }
  // A key that unwraps each command and answers `dataAndSw` wrapped.
  void AnswerWrapped(const std::string& dataAndSw) {
    hid->responder = [this, dataAndSw](const Bytes& wire) {
      received.push_back(ToHex(UnwrapCommandAsKey(sessionKey, wire)));
      return ScriptedAnswer{false, WrapResponseAsKey(sessionKey, FromHex(dataAndSw))};
    };
  }
  const Bytes sessionKey = FromHex("00112233445566778899AABBCCDDEEFF");
  std::vector<std::string> received;
};

TEST_F(ProtectedExchangeTest, CommandTravelsWrappedAndAnswerComesBackPlain) {
  AnswerWrapped("0102030405060708112233449000");
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("0084000008", &reply, &sw), 12);
  EXPECT_EQ(reply, "010203040506070811223344");
  EXPECT_EQ(sw, 0x9000u);
  EXPECT_EQ(received, std::vector<std::string>{"0084000008"});
  EXPECT_EQ(hid->sent[0].substr(0, 2), "01");
}

TEST_F(ProtectedExchangeTest, RawCommandReturnsTheWholeDecryptedBody) {
  AnswerWrapped("3B6A00005A4B4B45");
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("0000000000", &reply, &sw), 8);
  EXPECT_EQ(reply, "3B6A00005A4B4B45");
  EXPECT_EQ(sw, 0x9000u);
}

TEST_F(ProtectedExchangeTest, BareStatusWordLeavesReplyUntouched) {
  hid->Script({Status(0x6988)});
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("00A4000002ADF1", &reply, &sw), 0);
  EXPECT_EQ(sw, 0x6988u);
  EXPECT_EQ(reply, "untouched");
}

// Fewer than 7 bytes before the status word: not a protected body. Its
// status word stands, but the bytes are no data of the key's: the result
// counts none, so no caller decodes its untouched reply as an answer.
TEST_F(ProtectedExchangeTest, ShortUnprotectedAnswerKeepsItsStatusWordButNoData) {
  struct Case {
    const char* answer;
    std::uint32_t sw;
  };
  for (const Case& c : {Case{"0102030405066A82", 0x6A82}, Case{"AABBCC9000", 0x9000},
                        Case{"019000", 0x9000}}) {
    SCOPED_TRACE(c.answer);
    hid->Script({Answer(c.answer)});
    std::string reply;
    std::uint32_t sw = 0;
    EXPECT_EQ(Send("0084000003", &reply, &sw), 0);
    EXPECT_EQ(sw, c.sw);
    EXPECT_EQ(reply, "untouched");
  }
}

// The longest protected answer is one byte and 512 bytes of ciphertext; its
// data fits the reply text. One block more is beyond what the key may send.
TEST_F(ProtectedExchangeTest, ProtectedAnswersUpTo513BytesArrive) {
  struct Case {
    std::size_t dataBytes;
    std::size_t answerBytes;
    std::int32_t result;
  };
  for (const Case& c : {Case{500, 505, 500}, Case{508, 513, 508}, Case{509, 521, -1}}) {
    SCOPED_TRACE(c.dataBytes);
    Bytes data(c.dataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    Bytes dataAndSw = data;
    dataAndSw.push_back(0x90);
    dataAndSw.push_back(0x00);
    const Bytes wire = WrapResponseAsKey(sessionKey, dataAndSw);
    ASSERT_EQ(wire.size(), c.answerBytes);
    hid->responder = [wire](const Bytes&) { return ScriptedAnswer{false, wire}; };
    std::string reply;
    std::uint32_t sw = 0xBEEF;
    EXPECT_EQ(Send("00B00000FF", &reply, &sw), c.result);
    if (c.result > 0) {
      EXPECT_EQ(reply, ToHex(data));
      EXPECT_EQ(sw, 0x9000u);
    } else {
      EXPECT_EQ(reply, "untouched");
    }
  }
}

TEST_F(ProtectedExchangeTest, LengthFieldBeyondTheDataIsADecryptError) {
  CapturedLog log;
  // Two blocks whose count claims 0x20 bytes.
  const Bytes plain = FromHex("00200102030405060708090A0B0C9000");
  Bytes wire{0x01};
  const Bytes cipher = TdesEcb(true, sessionKey, plain);
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  hid->Script({{false, wire}});
  std::string reply;
  std::uint32_t sw = 0xBEEF;
  EXPECT_EQ(Send("00B0000010", &reply, &sw), -1);
  EXPECT_EQ(reply, "untouched");
  EXPECT_EQ(sw, (static_cast<std::uint32_t>(wire[wire.size() - 2]) << 8) | wire.back());
  // The decrypt error is the exchange's last line: no closing line follows.
  const std::string text = log.ApduLog();
  const std::size_t error = text.find("\t*********MSP::XSendAPDU Decrypt error*********\n");
  ASSERT_NE(error, std::string::npos) << text;
  EXPECT_EQ(text.find("MSP::XSendAPDU]"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n', error), text.size() - 1) << text;
}

TEST_F(ProtectedExchangeTest, ProtectedExchangesCloseWithTheirLine) {
  CapturedLog log;
  AnswerWrapped("0102030405060708112233449000");
  Send("0084000008");
  hid->responder = nullptr;
  hid->Script({Status(0x6988)});
  Send("00A4000002ADF1");
  const std::string text = log.ApduLog();
  EXPECT_NE(text.find("\tszReply = 010203040506070811223344,return value len=0x0000000c,"
                      "ulSW = 0x9000,MSP::XSendAPDU]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tszReply = ,return value len=0x00000000,ulSW = 0x6988,MSP::XSendAPDU]\n"),
            std::string::npos)
      << text;
}

TEST_F(ProtectedExchangeTest, TransportFailureKeepsTheCallersStatusWord) {
  hid->Script({TransportFailure()});
  std::string reply;
  std::uint32_t sw = 0;
  EXPECT_EQ(Send("00840000", &reply, &sw), -1);
  EXPECT_EQ(sw, 0xDEADu);
  EXPECT_EQ(reply, "untouched");
}

TEST_F(ProtectedExchangeTest, CommandsOver502BytesAreRefused) {
  AnswerWrapped("9000");
  const std::string header = "00D60000";
  EXPECT_EQ(Send(header + std::string(2 * 498, 'A')), 0);  // 502 bytes
  std::uint32_t sw = 0xDEAD;
  EXPECT_EQ(Send(header + std::string(2 * 499, 'A'), nullptr, &sw), -2);  // 503
  EXPECT_EQ(sw, 0u);
  EXPECT_EQ(hid->sent.size(), 1u);
}

TEST_F(ProtectedExchangeTest, ClearedCacheSendsInPlainAgain) {
  keydevice::CacheClear(devicePath.c_str(), 0);
  hid->Script({Status(0x9000)});
  EXPECT_EQ(Send("00A4000002ADF1"), 0);
  EXPECT_EQ(hid->sent, std::vector<std::string>{"00A4000002ADF1"});
}

}  // namespace
}  // namespace apdu_test
