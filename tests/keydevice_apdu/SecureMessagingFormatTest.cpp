// The wrapped command and the unwrapped response against OpenSSL's triple
// DES: what the host sends must be what a key decrypts, and what a key sends
// must come back as its data and status word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/SecureMessagingFormat.h"
#include "tests/keydevice_apdu/SmOracle.h"

namespace apdu_test {
namespace {

using keydevice::kReplyTextCapacity;

const Bytes kKey = FromHex("0123456789ABCDEFFEDCBA9876543210");
const std::string kKeyText = ToHex(kKey);

std::string Wrap(const std::string& command) {
  char wrapped[kReplyTextCapacity];
  if (!keydevice::WrapCommandText(command.c_str(), command.size(), kKeyText.c_str(), wrapped,
                                  sizeof wrapped))
    return "refused";
  return wrapped;
}

class WrapCommandTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WrapCommandTest, KeyDecryptsTheCommandWithItsCount) {
  const std::string command = GetParam();
  const std::string wrapped = Wrap(command);
  ASSERT_NE(wrapped, "refused");
  ASSERT_EQ(wrapped.substr(0, 2), "01");
  const Bytes wire = FromHex(wrapped);
  // The count and command, padded only when they are not whole blocks.
  EXPECT_EQ(wire.size() - 1, PadTo8(FromHex("0000" + command)).size());
  Bytes upper = FromHex(command);
  EXPECT_EQ(UnwrapCommandAsKey(kKey, wire), upper);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, WrapCommandTest,
    ::testing::Values("00840000",                  // 4 bytes: count + command = 6, padded
                      "0084000008",                // 5 bytes
                      "00A4000002ADF1",            // 7 bytes
                      "00a4000002adf1",            // lower-case digits are accepted
                      "00B0000006",                // 2 + 5 bytes
                      "00D600000A0102030405060708090A",
                      std::string(1004, 'A')));    // 502 bytes: the largest that fits

TEST(WrapCommandLimits, CommandsThatCannotFitAreRefused) {
  EXPECT_EQ(Wrap(std::string(1006, 'A')), "refused");  // 503 bytes
  EXPECT_EQ(Wrap("00A400000"), "refused");              // odd
  EXPECT_EQ(Wrap("00A40000G2"), "refused");             // not hex
  char small[18];  // the 18 digits of one block and "01", but no NUL
  EXPECT_FALSE(keydevice::WrapCommandText("00840000", 8, kKeyText.c_str(), small, sizeof small));
}

struct Unwrapped {
  std::int32_t result;
  std::string reply;
  std::uint16_t sw;
};

// The transport's view of a protected answer: the body before the last two
// bytes, and those two bytes as the status word.
Unwrapped Unwrap(const Bytes& wire, bool raw) {
  const Bytes body(wire.begin(), wire.end() - 2);
  const auto outer = static_cast<std::uint16_t>((wire[wire.size() - 2] << 8) | wire.back());
  Unwrapped out{0, "untouched", 0x1234};
  char reply[kReplyTextCapacity];
  std::strcpy(reply, "untouched");
  out.result = keydevice::UnwrapResponseText(ToHex(body).c_str(), body.size(), outer,
                                             kKeyText.c_str(), raw, reply, &out.sw);
  out.reply = reply;
  return out;
}

TEST(UnwrapResponse, GivesDataAndInnerStatusWord) {
  const Unwrapped out = Unwrap(WrapResponseAsKey(kKey, FromHex("1122334455669000")), false);
  EXPECT_EQ(out.result, 6);
  EXPECT_EQ(out.reply, "112233445566");
  EXPECT_EQ(out.sw, 0x9000);
}

TEST(UnwrapResponse, StatusWordAloneGivesNoData) {
  const Unwrapped out = Unwrap(WrapResponseAsKey(kKey, FromHex("63C2")), false);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.reply, "");
  EXPECT_EQ(out.sw, 0x63C2);
}

TEST(UnwrapResponse, RawAnswerIsAllData) {
  const Unwrapped out = Unwrap(WrapResponseAsKey(kKey, FromHex("3B6A00005A4B")), true);
  EXPECT_EQ(out.result, 6);
  EXPECT_EQ(out.reply, "3B6A00005A4B");
  EXPECT_EQ(out.sw, 0x9000);
}

TEST(UnwrapResponse, LongestAnswerFitsTheReplyBuffer) {
  const Bytes data(508, 0x5A);
  Bytes dataAndSw = data;
  dataAndSw.push_back(0x90);
  dataAndSw.push_back(0x00);
  const Unwrapped out = Unwrap(WrapResponseAsKey(kKey, dataAndSw), false);
  EXPECT_EQ(out.result, 508);
  EXPECT_EQ(out.reply, ToHex(data));
}

// Length fields that do not describe the decrypted data: a count beyond the
// data, a non-raw count too small for a status word.
TEST(UnwrapResponse, ImpossibleCountsAreDecryptErrors) {
  Bytes plain = FromHex("00FF112233449000");  // count 255 in one block
  Bytes wire{0x01};
  Bytes cipher = TdesEcb(true, kKey, plain);
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  EXPECT_EQ(Unwrap(wire, false).result, -1);

  plain = FromHex("0001AA0000000000");  // count 1: no room for a status word
  cipher = TdesEcb(true, kKey, plain);
  wire = {0x01};
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  const Unwrapped refused = Unwrap(wire, false);
  EXPECT_EQ(refused.result, -1);
  EXPECT_EQ(refused.reply, "untouched");
  EXPECT_EQ(refused.sw, 0x1234);
  EXPECT_EQ(Unwrap(wire, true).result, 1);  // raw: one byte of data is fine
}

}  // namespace
}  // namespace apdu_test
