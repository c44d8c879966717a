// The cache's PIN cipher against OpenSSL: MD5 of the prefix and the section
// name as the two-key triple DES key, the length byte and PIN as the block.
#include "keydevice/cache/CachePinCipher.h"
#include "keydevice/crypto/SystemKeys.h"

#include "../keydevice_crypto/HexBytes.h"
#include "../keydevice_crypto/OpenSslOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using oracle::Bytes;

Bytes CacheKey(const std::string& section) {
  const std::string material = std::string(keydevice::kCacheKeyPrefix) + section;
  return oracle::Md5(Bytes(material.begin(), material.end()));
}

Bytes PaddedBlock(unsigned char lengthByte, const std::string& pin) {
  Bytes block = {lengthByte};
  block.insert(block.end(), pin.begin(), pin.end());
  if (block.size() % 8) {
    block.push_back(0x80);
    while (block.size() % 8) block.push_back(0x00);
  }
  return block;
}

TEST(CachePinCipherAgainstOpenSsl, EncryptsTheLengthAndPinUnderTheCacheKey) {
  const std::string section = "hid#vid_096e&pid_0005#7&1f2e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  char keyText[33];
  keydevice::BuildCacheKey(section.c_str(), keyText);
  EXPECT_EQ(keyText, testhex::Hex(CacheKey(section)));

  for (const std::string pin : {"1", "1234567", "12345678", "0123456789abcdefghijklm"}) {
    unsigned char out[300] = {};
    std::size_t length = sizeof out;
    ASSERT_TRUE(keydevice::CachePinCipher(section.c_str(), true,
                                          reinterpret_cast<const unsigned char*>(pin.data()),
                                          pin.size(), out, &length));
    const Bytes expected = oracle::DesEcb(CacheKey(section),
                                          PaddedBlock(static_cast<unsigned char>(pin.size()), pin), true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), testhex::Hex(expected)) << pin;
  }
}

// A block whose length byte claims more than it holds is refused rather
// than copied from beyond the block.
TEST(CachePinCipherAgainstOpenSsl, LengthBytePastTheBlockIsRefused) {
  const std::string section = "hid#forged";
  for (unsigned char claimed : {0x00, 0x08, 0x50, 0xFF}) {
    const std::string text =
        testhex::Hex(oracle::DesEcb(CacheKey(section), PaddedBlock(claimed, "abc"), true));
    unsigned char out[300];
    std::size_t length = sizeof out;
    EXPECT_FALSE(keydevice::CachePinCipher(section.c_str(), false,
                                           reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), out, &length))
        << int{claimed};
    EXPECT_EQ(length, 0u);
  }
}

}  // namespace
