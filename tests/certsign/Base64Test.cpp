// Base64 against RFC 4648's vectors, OpenSSL's encoder and the decoder's
// rules for noise, padding and trailing text.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "DerOracle.h"
#include "certsign/der/Base64.h"

using deroracle::Bytes;

namespace {

// Inputs and outputs live in heap blocks of exactly their size, so that
// ASan sees a read or write one byte past either end.
std::string Encode(const Bytes& data) {
  const std::size_t capacity = der::Base64EncodedCapacity(data.size());
  auto input = std::make_unique<unsigned char[]>(data.size());
  std::copy(data.begin(), data.end(), input.get());
  auto out = std::make_unique<char[]>(capacity);
  std::fill(out.get(), out.get() + capacity, '#');
  std::size_t length = 0;
  if (!der::Base64Encode(input.get(), data.size(), out.get(), capacity, &length)) return "<refused>";
  EXPECT_LT(length, capacity);
  EXPECT_EQ(out[length], '\0');
  return std::string(out.get(), length);
}

// -1 as "<-1>", else the bytes as text.
std::string Decode(const std::string& text) {
  auto input = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), input.get());
  const std::size_t capacity = der::Base64DecodedCapacity(text.size());
  auto out = std::make_unique<unsigned char[]>(capacity);
  std::size_t length = 99;
  if (der::Base64Decode(input.get(), text.size(), out.get(), capacity, &length) != 0) return "<-1>";
  EXPECT_LE(length, capacity);
  return std::string(out.get(), out.get() + length);
}

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(Encode(Bytes(plain.begin(), plain.end())), text);
    EXPECT_EQ(Decode(text), plain) << text;
  }
}

TEST(Base64Encode, MatchesOpenSslForEveryLengthAndRefusesSmallBuffers) {
  std::mt19937 random(11);
  for (std::size_t length = 0; length < 300; ++length) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    std::string expected(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(), static_cast<int>(length));
    expected.resize(static_cast<std::size_t>(n));
    ASSERT_EQ(Encode(data), expected) << length;
    ASSERT_EQ(Decode(expected), std::string(data.begin(), data.end())) << length;
    char small[512];
    std::size_t out = 0;
    EXPECT_FALSE(der::Base64Encode(data.data(), length, small, der::Base64EncodedCapacity(length) - 1, &out));
  }
}

struct DecodeCase {
  std::string text;
  std::string expected;  // "<-1>" for a failure
};

TEST(Base64Decode, SkipsNoiseStopsAtPaddingAndFailsInsideAGroup) {
  const DecodeCase cases[] = {
      {"YW\r\nJj", "abc"},          // a line break inside the group
      {"YWJj\r\n\r\n", "<-1>"},     // four skipped characters after a group
      {"YWJjYW", "abc"},            // fewer than four left: ignored
      {"YWJj\r\n", "abc"},
      {"Y W J j", "abc"},
      {"abc", ""},                  // shorter than four: nothing, success
      {"", ""},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YQ==YWJj", "a"},            // padding stops the decoder
      {"Y===", ""},
      {"====", ""},
      {"YWJjZA", "abc"},
      {"YWJjZA=", "abc"},           // three left after a group: ignored
      {"YWJjZ\r\n\r\nA", "<-1>"},   // the text ends inside the second group
      {"YWJj!!!!", "<-1>"},
      {"YWJjZGVm", "abcdef"},
      {"Zm9v\r\nYmFy\r\n", "foobar"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.text), c.expected) << c.text;
}

TEST(Base64Decode, NeverWritesPastItsCapacity) {
  const std::string text = "Zm9vYmFyYmF6";
  unsigned char out[9];
  std::size_t length = 0;
  EXPECT_EQ(der::Base64Decode(text.data(), text.size(), out, 9, &length), 0);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(der::Base64Decode(text.data(), text.size(), out, 8, &length), -1);
  EXPECT_EQ(der::Base64Decode(text.data(), text.size(), nullptr, 9, &length), -1);
}

TEST(Base64Decode, RandomTextNeverReadsOrWritesOutside) {
  std::mt19937 random(5);
  const char pool[] = "ABCabc+/=\r\n -09xyz";
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = pool[random() % (sizeof pool - 1)];
    const std::string result = Decode(text);
    if (result != "<-1>") {
      EXPECT_LE(result.size(), der::Base64DecodedCapacity(text.size()));
    }
  }
}

}  // namespace
