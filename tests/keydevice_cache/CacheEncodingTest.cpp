// The two-byte encoding of secret bytes and the PIN cipher of the cache.
#include "keydevice/cache/CacheByteCodec.h"
#include "keydevice/cache/CachePinCipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using keydevice::CachePinCipher;

// Every byte value with every pattern of random bits survives the round
// trip, and the encoding follows its definition bit by bit.
TEST(CacheByteCodec, EveryByteAndRandomPattern) {
  for (int secret = 0; secret < 256; ++secret) {
    const int h = secret >> 4;
    const int l = secret & 15;
    for (int random = 0; random < 256; ++random) {
      unsigned char encoded[2];
      keydevice::EncodeCacheByte(static_cast<unsigned char>(secret), static_cast<unsigned char>(random),
                                 encoded);
      ASSERT_EQ(keydevice::DecodeCacheByte(encoded), secret) << secret << " " << random;
      ASSERT_EQ(encoded[0] & 0xFC, random & 0xFC);
      ASSERT_EQ((encoded[0] >> 1) & 1, h + l > 15 ? 1 : 0);
      ASSERT_EQ(encoded[0] & 1, h < l ? 1 : 0);
      ASSERT_EQ(encoded[1] >> 4, (h + l) % 16);
      ASSERT_EQ(encoded[1] & 15, h > l ? h - l : l - h);
    }
  }
}

TEST(CacheByteCodec, RandomPartsAndFillerStayInRange) {
  for (int value = 0; value < 256; ++value) {
    const auto bits = keydevice::CacheRandomBits(static_cast<unsigned char>(value));
    EXPECT_EQ(bits, (value % 255) & 0xFC);
    EXPECT_EQ(keydevice::CacheFillerByte(static_cast<unsigned char>(value)), value % 255);
    EXPECT_NE(keydevice::CacheFillerByte(static_cast<unsigned char>(value)), 0xFF);
  }
}

std::string Encrypt(const char* section, const std::string& pin) {
  unsigned char out[300] = {};
  std::size_t length = sizeof out;
  if (!CachePinCipher(section, true, reinterpret_cast<const unsigned char*>(pin.data()), pin.size(),
                      out, &length))
    return "<failed>";
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string Decrypt(const char* section, const std::string& text) {
  unsigned char out[300] = {};
  std::size_t length = sizeof out;
  if (!CachePinCipher(section, false, reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), out, &length))
    return "<failed>";
  return std::string(reinterpret_cast<char*>(out), length);
}

class CachePinLength : public ::testing::TestWithParam<std::size_t> {};

// The block is one length byte plus the PIN, padded to whole DES blocks.
TEST_P(CachePinLength, RoundTripsWithBlockSizedCipherText) {
  const std::string pin(GetParam(), 'k');
  const std::string text = Encrypt("hid#a", pin);
  EXPECT_EQ(text.size(), 16 * ((GetParam() + 1 + 7) / 8));
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(Decrypt("hid#a", text), pin);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CachePinLength, ::testing::Values(1, 6, 7, 8, 23, 24, 127));

TEST(CachePinCipher, KeyDependsOnTheSectionName) {
  EXPECT_NE(Encrypt("hid#a", "123456"), Encrypt("hid#b", "123456"));
  EXPECT_EQ(Encrypt("hid#a", "123456"), Encrypt("hid#a", "123456"));
}

TEST(CachePinCipher, RefusesWhatItCannotHold) {
  EXPECT_EQ(Encrypt("hid#a", std::string(128, '1')), "<failed>");
  EXPECT_EQ(Encrypt("hid#a", ""), "<failed>");
  EXPECT_EQ(Decrypt("hid#a", "0123456789ABCDEG"), "<failed>");
  EXPECT_EQ(Decrypt("hid#a", std::string(258, '0')), "<failed>");

  // An output too small for the cipher text, or for the PIN.
  const std::string pin = "12345678";
  unsigned char out[64];
  std::size_t length = 31;
  EXPECT_FALSE(CachePinCipher("hid#a", true, reinterpret_cast<const unsigned char*>(pin.data()),
                              pin.size(), out, &length));
  EXPECT_EQ(length, 0u);
  const std::string text = Encrypt("hid#a", pin);
  length = 7;
  EXPECT_FALSE(CachePinCipher("hid#a", false, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size(), out, &length));
  EXPECT_EQ(length, 0u);
  length = sizeof out;
  EXPECT_FALSE(CachePinCipher(nullptr, true, out, 1, out, &length));
  EXPECT_FALSE(CachePinCipher("hid#a", true, out, 1, nullptr, &length));
  EXPECT_FALSE(CachePinCipher("hid#a", true, out, 1, out, nullptr));
}

}  // namespace
