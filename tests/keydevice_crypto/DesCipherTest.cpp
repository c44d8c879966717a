// DesCipher's handling of hex text, padding, key lengths and output buffers.
#include "keydevice/crypto/DesCipher.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
using keydevice::DesCipher;

constexpr char kDesKey[] = "133457799BBCDFF1";
constexpr char kTdeaKey[] = "0123456789ABCDEFFEDCBA9876543210";

std::string CipherText(const std::string& data, const char* key, int encrypt) {
  char out[2 * keydevice::kDesCipherMaxDataBytes + 1] = {};
  int length = sizeof out;
  if (DesCipher(data.c_str(), key, encrypt, out, &length) != 1) return "<failed>";
  EXPECT_EQ(static_cast<std::size_t>(length), std::string(out).size());
  return out;
}

struct PaddingCase {
  int dataBytes;
  int cipherBytes;
};

void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.dataBytes << "_bytes"; }

class DesCipherPadding : public ::testing::TestWithParam<PaddingCase> {};

// 0x80 and zeros only when the data is not a whole number of blocks; the
// decrypted text shows exactly which padding went in.
TEST_P(DesCipherPadding, PadsOnlyPartialBlocks) {
  const PaddingCase& c = GetParam();
  std::string data;
  for (int i = 0; i < c.dataBytes; ++i) data += "A5";
  for (const char* key : {kDesKey, kTdeaKey}) {
    const std::string cipher = CipherText(data, key, 1);
    ASSERT_EQ(cipher.size(), static_cast<std::size_t>(2 * c.cipherBytes)) << key;
    std::string expectedPlain = data;
    if (c.dataBytes % 8 != 0) {
      expectedPlain += "80";
      while (expectedPlain.size() < static_cast<std::size_t>(2 * c.cipherBytes)) expectedPlain += "00";
    }
    EXPECT_EQ(CipherText(cipher, key, 0), expectedPlain) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DesCipherPadding,
                         ::testing::Values(PaddingCase{1, 8}, PaddingCase{7, 8}, PaddingCase{8, 8},
                                           PaddingCase{9, 16}, PaddingCase{16, 16},
                                           PaddingCase{17, 24}, PaddingCase{1032, 1032}));

TEST(DesCipher, EncryptsEachBlockIndependently) {
  const std::string block = "0123456789ABCDEF";
  const std::string single = CipherText(block, kTdeaKey, 1);
  EXPECT_EQ(CipherText(block + block + block, kTdeaKey, 1), single + single + single);
}

TEST(DesCipher, AcceptsLowerCaseAndAnswersUpperCase) {
  EXPECT_EQ(CipherText("0123456789abcdef", "133457799bbcdff1", 1), "85E813540F0AB405");
}

TEST(DesCipher, OddDigitCountEndsInAHighNibble) {
  // "012" is the bytes 01 20, then padding.
  EXPECT_EQ(CipherText(CipherText("012", kDesKey, 1), kDesKey, 0), "0120800000000000");
}

class DesCipherOtherKeyLength : public ::testing::TestWithParam<const char*> {};

// Only padding and hex conversion take place.
TEST_P(DesCipherOtherKeyLength, LeavesBlocksUnchanged) {
  EXPECT_EQ(CipherText("0123456789ABCDEF01", GetParam(), 1), "0123456789ABCDEF0180000000000000");
  EXPECT_EQ(CipherText("0123456789ABCDEF", GetParam(), 0), "0123456789ABCDEF");
}

INSTANTIATE_TEST_SUITE_P(Keys, DesCipherOtherKeyLength,
                         ::testing::Values("01", "0123456789ABCD", "0123456789ABCDEF01",
                                           "0123456789ABCDEF0123456789ABCDEF0123"));

struct RefusedCase {
  const char* name;
  const char* data;
  const char* key;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class DesCipherRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DesCipherRefuses, FailsAndWritesNothing) {
  const RefusedCase& c = GetParam();
  char out[64] = "untouched";
  int length = sizeof out;
  EXPECT_EQ(DesCipher(c.data, c.key, 1, out, &length), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(length, static_cast<int>(sizeof out));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DesCipherRefuses,
    ::testing::Values(RefusedCase{"G_in_data", "0123456789ABCDEG", kDesKey},
                      RefusedCase{"space_in_data", "01234567 9ABCDEF", kDesKey},
                      RefusedCase{"G_in_key", "0123456789ABCDEF", "133457799BBCDFFG"},
                      RefusedCase{"empty_data", "", kDesKey},
                      RefusedCase{"empty_key", "0123456789ABCDEF", ""},
                      RefusedCase{"null_data", nullptr, kDesKey},
                      RefusedCase{"null_key", "0123456789ABCDEF", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// More than 1032 bytes would run past the fixed buffer: refused.
TEST(DesCipher, RefusesDataBeyondItsBuffer) {
  const std::string data(2 * keydevice::kDesCipherMaxDataBytes + 1, 'A');
  int length = 4096;
  std::string out(4096, '\0');
  EXPECT_EQ(DesCipher(data.c_str(), kDesKey, 1, out.data(), &length), 0);
}

TEST(DesCipher, TooSmallOutputGetsTheNeededLengthAndNothingCopied) {
  char out[16] = "untouched";
  int length = 15;
  EXPECT_EQ(DesCipher("0123456789ABCDEF", kDesKey, 1, out, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_STREQ(out, "untouched");
}

// Exactly the text's length: the digits are copied, no terminator past the end.
TEST(DesCipher, ExactOutputTakesTheDigitsWithoutTerminator) {
  char out[17];
  std::memset(out, '#', sizeof out);
  int length = 16;
  EXPECT_EQ(DesCipher("0123456789ABCDEF", kDesKey, 1, out, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(out, 16), "85E813540F0AB405");
  EXPECT_EQ(out[16], '#');
}

TEST(DesCipher, WithoutOutputOnlyReportsSuccess) {
  int length = 99;
  EXPECT_EQ(DesCipher("0123456789ABCDEF", kDesKey, 1, nullptr, &length), 1);
  EXPECT_EQ(length, 99);
  EXPECT_EQ(DesCipher("0123456789ABCDEG", kDesKey, 1, nullptr, nullptr), 0);
}

}  // namespace
