#include "common/HexText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HexEncode, WritesUpperCaseDigitsAndNul) {
  const unsigned char bytes[] = {0x00, 0x1f, 0xa0, 0xff};
  char text[16];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(8, HexEncode(text, bytes, sizeof bytes));
  EXPECT_STREQ("001FA0FF", text);
  EXPECT_EQ(0, HexEncode(text, bytes, 0));
  EXPECT_STREQ("", text);
}

struct DecodeCase {
  const char* text;
  int length;
  std::vector<unsigned char> bytes;  // every byte written
  int result;
};

class HexDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HexDecodeTable, MatchesTheNonValidatingArithmetic) {
  const DecodeCase& c = GetParam();
  unsigned char out[16];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(c.result, HexDecode(out, c.text, c.length));
  for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(c.bytes[i], out[i]) << "byte " << i;
  EXPECT_EQ(0xEE, out[c.bytes.size()]) << "wrote past the decoded bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexDecodeTable,
    ::testing::Values(
        DecodeCase{"001FA0FF", 8, {0x00, 0x1F, 0xA0, 0xFF}, 4},
        DecodeCase{"abcdef", 6, {0xAB, 0xCD, 0xEF}, 3},
        // Odd length: the NUL is the last low digit, 0 - 87 keeps its low
        // four bits (9).
        DecodeCase{"A", 1, {0xA9}, 0},
        DecodeCase{"12A", 3, {0x12, 0xA9}, 1},
        // No validation: 'G' is 71 - 7 = 64 (high 0) and 71 - 87 (low 0).
        DecodeCase{"GG", 2, {0x00}, 1},
        // 'Z' high: 90 - 7 = 83 -> 3; ':' low: 58 - 87 -> 3.
        DecodeCase{"Z:", 2, {0x33}, 1},
        // Only the given length is read, whatever follows.
        DecodeCase{"0102", 2, {0x01}, 1},
        DecodeCase{"", 0, {}, 0}));

TEST(ReverseBytes, ReversesInPlace) {
  unsigned char even[] = {1, 2, 3, 4};
  ReverseBytes(even, 4);
  EXPECT_EQ(std::vector<unsigned char>({4, 3, 2, 1}), std::vector<unsigned char>(even, even + 4));
  unsigned char odd[] = {1, 2, 3};
  ReverseBytes(odd, 3);
  EXPECT_EQ(std::vector<unsigned char>({3, 2, 1}), std::vector<unsigned char>(odd, odd + 3));
  ReverseBytes(nullptr, 0);
}

}  // namespace
