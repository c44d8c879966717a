// The card command builders: argument checks before anything is sent, the
// single re-send on 0x6Cxx, GET RESPONSE on 0x61xx, and the bounded copy of
// the answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "tests/keydevice_apdu/KeyFixture.h"

namespace apdu_test {
namespace {

namespace card = keydevice::card;
using keydevice::kExchangeFailed;
using keydevice::kInvalidArgument;
using Commands = std::vector<std::string>;

// Fixture for the tests that call a builder directly: a 256-byte output buffer and a length that
// starts at its size, so builders taking an in/out length see 256 as the capacity and write back
// the byte count of the answer.
class CardCommandTest : public ScriptedKeyTest {
 protected:
  unsigned char output[256] = {};
  std::uint32_t length = sizeof output;
};

// --- arguments refused before the key sees anything -----------------------

struct RefusedCall {
  // Becomes the gtest parameter name through the naming lambda at the end of the instantiation.
  const char* name;
  // Receives the fixture's open key, which cases testing a bad handle ignore, and returns whatever
  // the builder returned.
  std::function<std::uint32_t(keydevice::KeyHandle*)> call;
};

class RefusedArgumentTest : public ScriptedKeyTest,
                            public ::testing::WithParamInterface<RefusedCall> {};

// hid->sent records every command the transport is handed, so an empty list shows the argument was
// refused before any exchange.
TEST_P(RefusedArgumentTest, IsInvalidAndSendsNothing) {
  EXPECT_EQ(GetParam().call(key), kInvalidArgument);
  EXPECT_TRUE(hid->sent.empty());
}

// At namespace scope so that capture-free lambdas can pass it; refused calls are expected to fail
// before its contents matter.
unsigned char buffer[256];
// Sixteen hex digits, that is 8 bytes, matching the length 8 passed to Verify and ChangePin; the
// length-mismatch case passes 7 with the same text.
const char kBlock[] = "0011223344556677";

// Puts the starting value in a local and hands its address to the builder, so each case can state
// its in/out length inline; the local lives only for this call.
std::uint32_t WithLength(std::uint32_t value,
                         const std::function<std::uint32_t(std::uint32_t*)>& call) {
  std::uint32_t length = value;
  return call(&length);
}

// A handle pointer with every bit set; the case expects it to be refused like nullptr, with
// nothing sent.
auto* AllOnes() { return reinterpret_cast<keydevice::KeyHandle*>(~std::uintptr_t{0}); }

INSTANTIATE_TEST_SUITE_P(
    Builders, RefusedArgumentTest,
    ::testing::Values(
        RefusedCall{"NullKey", [](auto*) { return card::SelectFile(nullptr, 0xADF1); }},
        RefusedCall{"AllOnesKey", [](auto*) { return card::SelectFile(AllOnes(), 0xADF1); }},
        RefusedCall{"SelectFileZero", [](auto* k) { return card::SelectFile(k, 0); }},
        RefusedCall{"SelectFciZero",
                    [](auto* k) {
                      return WithLength(256, [k](std::uint32_t* n) {
                        return card::SelectFileWithFci(k, 0, buffer, n);
                      });
                    }},
        RefusedCall{"ReadBinaryOffset8000",
                    [](auto* k) {
                      // Offset 0x8000 is refused, while 0x7FFF is accepted in
                      // PollsAndFileCommandsUseTheirTemplates and goes out as P1 7F, P2 FF.
                      return WithLength(16, [k](std::uint32_t* n) {
                        return card::ReadBinary(k, 0x8000, buffer, n);
                      });
                    }},
        RefusedCall{"ReadBinaryZeroLength",
                    [](auto* k) {
                      // Lengths 0 and 256 are refused, while 3 is accepted further down.
                      return WithLength(0, [k](std::uint32_t* n) {
                        return card::ReadBinary(k, 0, buffer, n);
                      });
                    }},
        RefusedCall{"ReadBinary256",
                    [](auto* k) {
                      return WithLength(256, [k](std::uint32_t* n) {
                        return card::ReadBinary(k, 0, buffer, n);
                      });
                    }},
        RefusedCall{"ReadBinaryNullOutput",
                    [](auto* k) {
                      return WithLength(16, [k](std::uint32_t* n) {
                        return card::ReadBinary(k, 0, nullptr, n);
                      });
                    }},
        RefusedCall{"UpdateBinaryOffset8000",
                    [](auto* k) { return card::UpdateBinary(k, 0x8000, buffer, 4); }},
        RefusedCall{"UpdateBinaryZero", [](auto* k) { return card::UpdateBinary(k, 0, buffer, 0); }},
        RefusedCall{"UpdateBinary256", [](auto* k) { return card::UpdateBinary(k, 0, buffer, 256); }},
        RefusedCall{"UpdateBinaryNullData",
                    [](auto* k) { return card::UpdateBinary(k, 0, nullptr, 4); }},
        RefusedCall{"GetChallengeNullLength",
                    [](auto* k) { return card::GetChallenge(k, 8, buffer, nullptr); }},
        RefusedCall{"GetKeyDataZeroLength",
                    [](auto* k) {
                      return WithLength(0, [k](std::uint32_t* n) {
                        return card::GetKeyData(k, card::KeyDataItem::Identity, buffer, n);
                      });
                    }},
        RefusedCall{"GetFileInfoP1Two",
                    [](auto* k) {
                      // P1 values 0 and 1 are accepted in the Le-retry cases; 2 is the first
                      // refused.
                      return WithLength(12, [k](std::uint32_t* n) {
                        return card::GetFileInfo(k, 2, buffer, n);
                      });
                    }},
        RefusedCall{"VerifyFlagTwo", [](auto* k) { return card::Verify(k, 2, 0, 8, kBlock); }},
        RefusedCall{"VerifyReferenceTwo", [](auto* k) { return card::Verify(k, 0, 2, 8, kBlock); }},
        RefusedCall{"VerifyEmptyData", [](auto* k) { return card::Verify(k, 1, 0, 0, ""); }},
        RefusedCall{"VerifyNullData", [](auto* k) { return card::Verify(k, 1, 0, 8, nullptr); }},
        RefusedCall{"VerifyLengthMismatch", [](auto* k) { return card::Verify(k, 1, 0, 7, kBlock); }},
        RefusedCall{"VerifyNotHex",
                    [](auto* k) { return card::Verify(k, 1, 0, 8, "00112233445566GG"); }},
        RefusedCall{"Verify129Bytes",
                    [](auto* k) {
                      // 'A' is a valid hex digit, so only the count is wrong: 258 digits make 129
                      // bytes.
                      static const std::string text(258, 'A');
                      return card::Verify(k, 1, 0, 129, text.c_str());
                    }},
        RefusedCall{"VerifyPollReferenceTwo", [](auto* k) { return card::VerifyPoll(k, 0, 2); }},
        RefusedCall{"PinStatusReferenceTwo",
                    [](auto* k) {
                      return WithLength(2, [k](std::uint32_t* n) {
                        return card::PinStatus(k, 2, buffer, n);
                      });
                    }},
        // Lc is one byte: 128 + 128 bytes of PIN data cannot be told.
        RefusedCall{"ChangePinLcBeyond255",
                    [](auto* k) {
                      // One string serves as both the old and the new PIN, each 128 bytes long.
                      static const std::string text(256, 'A');
                      return card::ChangePin(k, 1, 0, 128, text.c_str(), 128, text.c_str());
                    }},
        RefusedCall{"ChangePinFlagTwo",
                    [](auto* k) { return card::ChangePin(k, 2, 0, 8, kBlock, 8, kBlock); }},
        RefusedCall{"ChangePinPollFlagTwo", [](auto* k) { return card::ChangePinPoll(k, 2, 1); }}),
    [](const auto& info) { return info.param.name; });

// --- re-send on 0x6Cxx --------------------------------------------------------

TEST_F(CardCommandTest, WrongLeIsCorrectedOnce) {
  // Le in the resent command is the low byte of 0x6C31, that is 0x31 = 49; here the first command
  // already carried 0x31, so both are identical. The answer is 98 hex digits, 49 bytes of 0x77,
  // followed by the status word.
  hid->Script({Status(0x6C31), Answer(std::string(98, '7') + "9000")});
  EXPECT_EQ(card::GetKeyData(key, card::KeyDataItem::Identity, output, &length), 0x9000u);
  EXPECT_EQ(hid->sent, (Commands{"8032000031", "8032000031"}));
  // The two status bytes are not copied: 49 data bytes, the last at index 48.
  EXPECT_EQ(length, 49u);
  EXPECT_EQ(output[48], 0x77);
}

TEST_F(CardCommandTest, SecondWrongLeGoesToTheCaller) {
  // A second 0x6Cxx is not retried: exactly two commands go out, and the second status comes back
  // unchanged as the result.
  hid->Script({Status(0x6C08), Status(0x6C0A)});
  EXPECT_EQ(card::GetKeyData(key, card::KeyDataItem::ChipData, output, &length), 0x6C0Au);
  EXPECT_EQ(hid->sent, (Commands{"8032000108", "8032000108"}));
}

struct LeRetryCase {
  const char* name;
  std::function<std::uint32_t(keydevice::KeyHandle*, unsigned char*, std::uint32_t*)> call;
  // The first command uses the builder's own Le, and the second uses 0x0C, taken from the 0x6C0C
  // status.
  Commands expected;
};

class LeRetryTemplateTest : public ScriptedKeyTest,
                            public ::testing::WithParamInterface<LeRetryCase> {};

TEST_P(LeRetryTemplateTest, ResendsWithTheKeysLe) {
  // The retry answer carries 10 data bytes (20 hex digits) before 9000, fewer than the Le of 0x0C
  // = 12 that was asked for; the reported length is the count actually received.
  hid->Script({Status(0x6C0C), Answer("000100200000AABBCCDD9000")});
  unsigned char data[64];
  std::uint32_t length = sizeof data;
  EXPECT_EQ(GetParam().call(key, data, &length), 0x9000u);
  EXPECT_EQ(hid->sent, GetParam().expected);
  EXPECT_EQ(length, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, LeRetryTemplateTest,
    ::testing::Values(
        LeRetryCase{"KeyDataItem4",
                    [](auto* k, auto* o, auto* n) {
                      return card::GetKeyData(k, card::KeyDataItem::ChipVersion, o, n);
                    },
                    {"8032000407", "803200040C"}},
        LeRetryCase{"FileInfoP1One",
                    [](auto* k, auto* o, auto* n) { return card::GetFileInfo(k, 1, o, n); },
                    {"803401000C", "803401000C"}},
        LeRetryCase{"FileInfoP1Zero",
                    [](auto* k, auto* o, auto* n) { return card::GetFileInfo(k, 0, o, n); },
                    {"803400000C", "803400000C"}},
        LeRetryCase{"AuthItem", [](auto* k, auto* o, auto* n) { return card::GetAuthItem(k, o, n); },
                    {"80343B00FF", "80343B000C"}}),
    [](const auto& info) { return info.param.name; });

// Three scripts cover a failure on the first exchange, a failure on the re-send after 0x6C10, and
// a failure on a command with no output; each gives kExchangeFailed and never a status word.
TEST_F(CardCommandTest, FailedExchangeIsReportedWhateverTheStatus) {
  hid->Script({TransportFailure()});
  EXPECT_EQ(card::GetKeyData(key, card::KeyDataItem::Identity, output, &length), kExchangeFailed);
  hid->Script({Status(0x6C10), TransportFailure()});
  EXPECT_EQ(card::GetKeyData(key, card::KeyDataItem::Identity, output, &length), kExchangeFailed);
  hid->Script({TransportFailure()});
  EXPECT_EQ(card::SelectFile(key, 0x0001), kExchangeFailed);
}

// A status that is neither 0x6Cxx nor 0x61xx is returned as it stands after one command.
TEST_F(CardCommandTest, OtherStatusIsReturnedWithoutResend) {
  hid->Script({Status(0x6A82)});
  EXPECT_EQ(card::GetFileInfo(key, 1, output, &length), 0x6A82u);
  EXPECT_EQ(hid->sent.size(), 1u);
}

// --- GET RESPONSE on 0x61xx ---------------------------------------------------

TEST_F(CardCommandTest, SelectWithFciFetchesTheWaitingBytes) {
  // 0x6105 makes the builder send GET RESPONSE (00C00000) with Le 05; the five FCI bytes are
  // copied out and the length becomes 5.
  hid->Script({Status(0x6105), Answer("6F03840141" "9000")});
  EXPECT_EQ(card::SelectFileWithFci(key, 0xADF1, output, &length), 0x9000u);
  EXPECT_EQ(hid->sent, (Commands{"00A4000002ADF1", "00C0000005"}));
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(output[0], 0x6F);
}

TEST_F(CardCommandTest, SelectWithFciReturnsGetResponseStatus) {
  // GET RESPONSE's own status is the result; in the second script, a failing SELECT returns 0x6985
  // without GET RESPONSE being sent.
  hid->Script({Status(0x6105), Status(0x6986)});
  EXPECT_EQ(card::SelectFileWithFci(key, 0xADF1, output, &length), 0x6986u);
  hid->Script({Status(0x6985)});
  EXPECT_EQ(card::SelectFileWithFci(key, 0xADF1, output, &length), 0x6985u);
}

struct VerifyAnswerCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;
  std::uint32_t result;
};

class VerifyAnswerTest : public ScriptedKeyTest,
                         public ::testing::WithParamInterface<VerifyAnswerCase> {};

TEST_P(VerifyAnswerTest, GivesTheVerificationsStatus) {
  hid->Script(GetParam().answers);
  EXPECT_EQ(card::Verify(key, 1, 0, 8, kBlock), GetParam().result);
  // Flag 1 gives class byte 04 and Lc 08; the hex text of the PIN block goes out unchanged as the
  // data.
  EXPECT_EQ(hid->sent[0], "0420000008" + std::string(kBlock));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VerifyAnswerTest,
    ::testing::Values(
        VerifyAnswerCase{"Direct", {Status(0x9000)}, 0x9000},
        VerifyAnswerCase{"WrongPinDirect", {Status(0x63C3)}, 0x63C3},
        VerifyAnswerCase{"WaitsForButton", {Status(0x6C1E)}, 0x6C1E},
        VerifyAnswerCase{"WrongPinThroughGetResponse", {Status(0x6102), Answer("63C29000")}, 0x63C2},
        VerifyAnswerCase{"SuccessThroughGetResponse", {Status(0x6102), Answer("90009000")}, 0x9000},
        VerifyAnswerCase{"GetResponseRefused", {Status(0x6102), Status(0x6986)}, 0x6986},
        VerifyAnswerCase{"GetResponseTooShort", {Status(0x6102), Answer("639000")}, kExchangeFailed},
        VerifyAnswerCase{"GetResponseFails", {Status(0x6102), TransportFailure()}, kExchangeFailed}),
    [](const auto& info) { return info.param.name; });

TEST_F(CardCommandTest, PinStatusThroughGetResponse) {
  hid->Script({Status(0x6102), Answer("06069000")});
  EXPECT_EQ(card::PinStatus(key, 0, output, &length), 0x9000u);
  // Reference 0 gives P2 00 with an empty body; the 0x6102 answer leads to GET RESPONSE with Le
  // 02, and both bytes are copied.
  EXPECT_EQ(hid->sent, (Commands{"0020000000", "00C0000002"}));
  EXPECT_EQ(length, 2u);
}

// --- templates ------------------------------------------------------------------

TEST_F(CardCommandTest, ChangePinWithTwoBlocksSendsLc10) {
  // The second call's 0x6C1E is returned without a re-send, so only two commands appear.
  hid->Script({Status(0x9000), Status(0x6C1E)});
  EXPECT_EQ(card::ChangePin(key, 0, 0, 8, "1111111111111111", 8, "2222222222222222"), 0x9000u);
  EXPECT_EQ(card::ChangePin(key, 1, 1, 8, "1111111111111111", 8, "2222222222222222"), 0x6C1Eu);
  // Flag 0 gives class 80 and flag 1 gives 84; the reference becomes P2; Lc is 0x10 = 16, the sum
  // of the two 8-byte blocks.
  EXPECT_EQ(hid->sent, (Commands{"805E0100101111111111111111" "2222222222222222",
                                 "845E0101101111111111111111" "2222222222222222"}));
}

TEST_F(CardCommandTest, PollsAndFileCommandsUseTheirTemplates) {
  // The statuses 0x6C1D and 0x6C10 are returned as they stand by the poll commands, without any
  // re-send.
  hid->Script({Status(0x6C1D), Status(0x9000), Status(0x6C10), Status(0x9302), Status(0x9000),
               Answer("0102039000"), Answer("A1A2A3A4A5A6A7A89000")});
  EXPECT_EQ(card::VerifyPoll(key, 0, 0), 0x6C1Du);
  EXPECT_EQ(card::VerifyPoll(key, 1, 1), 0x9000u);
  EXPECT_EQ(card::ChangePinPoll(key, 0, 0), 0x6C10u);
  EXPECT_EQ(card::ChangePinPoll(key, 1, 0), 0x9302u);
  const unsigned char data[3] = {0xAB, 0xCD, 0xEF};
  EXPECT_EQ(card::UpdateBinary(key, 0x0123, data, 3), 0x9000u);
  std::uint32_t three = 3;
  EXPECT_EQ(card::ReadBinary(key, 0x7FFF, output, &three), 0x9000u);
  EXPECT_EQ(three, 3u);
  EXPECT_EQ(card::GetChallenge(key, 8, output, &length), 0x9000u);
  EXPECT_EQ(length, 8u);
  // The poll commands use P1 01 with the reference as P2; UpdateBinary splits offset 0x0123 into
  // P1 01 and P2 23, followed by Lc 03 and the data; ReadBinary sends its length as Le 03;
  // GetChallenge sends 8 as Le 08.
  EXPECT_EQ(hid->sent, (Commands{"0020010000", "0420010100", "805E010000", "845E010000",
                                 "00D6012303ABCDEF", "00B07FFF03", "0084000008"}));
}

// --- bounded output --------------------------------------------------------------

TEST_F(CardCommandTest, AnswerLongerThanTheBufferIsRefusedWithTheNeededLength) {
  // The key answers 10 bytes although GetChallenge asked for 8; it is the buffer's 4-byte capacity
  // that refuses the answer.
  hid->Script({Answer("0102030405060708090A9000")});
  unsigned char small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  std::uint32_t capacity = sizeof small;
  EXPECT_EQ(card::GetChallenge(key, 8, small, &capacity), kInvalidArgument);
  // The length is rewritten to the size that would be needed, and the buffer keeps its 0xEE fill,
  // so nothing was partly copied.
  EXPECT_EQ(capacity, 10u);
  EXPECT_EQ(small[0], 0xEE);
}

TEST_F(CardCommandTest, ReadBinaryRefusesMoreThanAskedFor) {
  // Here the limit is the requested 4 bytes, not the 256-byte buffer; the 5-byte answer is refused
  // and 5 is reported back.
  hid->Script({Answer("01020304059000")});
  std::uint32_t asked = 4;
  EXPECT_EQ(card::ReadBinary(key, 0, output, &asked), kInvalidArgument);
  EXPECT_EQ(asked, 5u);
}

}  // namespace
}  // namespace apdu_test
