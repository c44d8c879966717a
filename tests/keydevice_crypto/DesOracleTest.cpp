// DesCipher, DesMac and PinBlock checked against OpenSSL's DES.
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/DesCipher.h"
#include "keydevice/crypto/DesMac.h"
#include "keydevice/crypto/PinBlock.h"
#include "keydevice/crypto/SystemKeys.h"

#include "HexBytes.h"
#include "OpenSslOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
using oracle::Bytes;
using testhex::Hex;

// Each byte is the low 8 bits of a 32-bit draw. The fixed seeds make every run produce the same
// bytes, so a failure can be reproduced.
Bytes RandomBytes(std::mt19937& generator, std::size_t length) {
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<unsigned char>(generator());
  return bytes;
}

// Padding is added only when the data is unaligned: 13 bytes become 13 + 0x80 + two zeros = 16,
// while 16 bytes stay 16 with no extra block.
Bytes Padded(Bytes data) {
  if (data.size() % 8 == 0) return data;
  data.push_back(0x80);
  while (data.size() % 8) data.push_back(0x00);
  return data;
}

// The output is sized for the largest hex result plus terminator, then trimmed to the length
// DesCipher reports. A refusal returns "<failed>", which shows up as a string mismatch rather than
// stopping the loop.
std::string DesCipherText(const Bytes& data, const Bytes& key, int encrypt) {
  std::string out(2 * keydevice::kDesCipherMaxDataBytes + 1, '\0');
  int length = static_cast<int>(out.size());
  if (keydevice::DesCipher(Hex(data).c_str(), Hex(key).c_str(), encrypt, out.data(), &length) != 1)
    return "<failed>";
  out.resize(static_cast<std::size_t>(length));
  return out;
}

class DesCipherAgainstOpenSsl : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DesCipherAgainstOpenSsl, MatchesEcbForBothKeySizes) {
  // Seeding with the data length gives each instantiation its own repeatable stream.
  std::mt19937 generator(static_cast<unsigned>(GetParam()));
  // 8-byte keys test single DES and 16-byte keys two-key triple DES, both checked against the same
  // oracle.
  for (std::size_t keyLength : {8u, 16u}) {
    for (int round = 0; round < 4; ++round) {
      const Bytes key = RandomBytes(generator, keyLength);
      const Bytes data = RandomBytes(generator, GetParam());
      const Bytes expected = oracle::DesEcb(key, Padded(data), true);
      EXPECT_EQ(DesCipherText(data, key, 1), Hex(expected)) << "key " << Hex(key);
      // Decryption must give back the padded data, since DesCipher does not strip the padding.
      EXPECT_EQ(DesCipherText(expected, key, 0), Hex(Padded(data)));
    }
  }
}

// The lengths cover less than one block (1), exact multiples of 8 (8, 16, 64, 512, 1032) and
// ragged tails (13, 257).
INSTANTIATE_TEST_SUITE_P(DataLengths, DesCipherAgainstOpenSsl,
                         ::testing::Values(1, 8, 13, 16, 64, 257, 512, 1032));

// Wraps the hex-text entry point. An 8-byte MAC must come back as 16 hex digits.
std::string MacText(const Bytes& iv, const Bytes& data, const Bytes& key) {
  char out[17] = {};
  int length = sizeof out;
  if (keydevice::DesMac(Hex(iv).c_str(), Hex(data).c_str(), Hex(key).c_str(), out, &length) != 1)
    return "<failed>";
  EXPECT_EQ(length, 16);
  return out;
}

class DesMacAgainstOpenSsl : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DesMacAgainstOpenSsl, MatchesCbcMacAlgorithmsOneAndThree) {
  // The offset of 1000 keeps these streams apart from the cipher test's seeds for the same
  // lengths.
  std::mt19937 generator(1000u + static_cast<unsigned>(GetParam()));
  for (std::size_t keyLength : {8u, 16u}) {
    for (int round = 0; round < 4; ++round) {
      const Bytes key = RandomBytes(generator, keyLength);
      const Bytes iv = RandomBytes(generator, 8);
      const Bytes data = RandomBytes(generator, GetParam());
      const Bytes expected = oracle::Iso9797Mac(iv, data, key);
      unsigned char mac[8];
      // The byte-level entry point takes the data length directly, so it is checked with empty
      // data as well.
      ASSERT_TRUE(keydevice::ComputeDesMac(iv.data(), data.data(), data.size(), key.data(),
                                           key.size(), mac));
      EXPECT_EQ(Hex(mac, 8), Hex(expected));
      // The text entry point refuses empty data (see the empty_data refusal case), so it is
      // compared only when data is present.
      if (!data.empty()) {
        EXPECT_EQ(MacText(iv, data, key), Hex(expected));
      }
    }
  }
}

// 0 and 8 bytes: the padding block is always added, so 8 bytes of data make
// two blocks.
INSTANTIATE_TEST_SUITE_P(DataLengths, DesMacAgainstOpenSsl,
                         ::testing::Values(0, 1, 7, 8, 9, 16, 31, 100));

TEST(DesMac, EightBytesChainTwoBlocks) {
  const Bytes key = testhex::Bytes("0123456789ABCDEF");
  const Bytes iv(8, 0);
  const Bytes data = testhex::Bytes("1122334455667788");
  // Encrypting the data block alone is what a MAC without the padding block
  // would give; the real MAC chains the 80 00.. block after it.
  const Bytes oneBlock = oracle::DesEcb(key, data, true);
  // Padding method 2 on exactly 8 bytes adds a whole block: 0x80 followed by seven zeros.
  Bytes second = testhex::Bytes("8000000000000000");
  // With a zero IV, CBC XORs the second block with the first ciphertext before encrypting it.
  for (int i = 0; i < 8; ++i) second[i] ^= oneBlock[i];
  EXPECT_EQ(MacText(iv, data, key), Hex(oracle::DesEcb(key, second, true)));
}

struct MacRefusal {
  const char* name;
  const char* iv;
  const char* data;
  const char* key;
};

void PrintTo(const MacRefusal& c, std::ostream* os) { *os << c.name; }

class DesMacRefuses : public ::testing::TestWithParam<MacRefusal> {};

// On a refusal, neither the output buffer nor length may change, so length must still be 17, the
// size stored before the call.
TEST_P(DesMacRefuses, FailsAndWritesNothing) {
  const MacRefusal& c = GetParam();
  char out[17] = "untouched";
  int length = sizeof out;
  EXPECT_EQ(keydevice::DesMac(c.iv, c.data, c.key, out, &length), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(length, 17);
}

// Each case breaks one input: an empty string, a non-hex digit, an 8-digit IV, or a 24-digit key
// (12 bytes, neither 8 nor 16). The lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DesMacRefuses,
    ::testing::Values(
        MacRefusal{"empty_iv", "", "00", "0123456789ABCDEF"},
        MacRefusal{"empty_data", "0000000000000000", "", "0123456789ABCDEF"},
        MacRefusal{"empty_key", "0000000000000000", "00", ""},
        MacRefusal{"G_in_data", "0000000000000000", "0G", "0123456789ABCDEF"},
        MacRefusal{"short_iv", "00000000", "00", "0123456789ABCDEF"},
        MacRefusal{"twelve_byte_key", "0000000000000000", "00", "0123456789ABCDEF01234567"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 8-byte buffer cannot hold 16 digits plus the terminator. The call still returns 1 and
// reports the needed length of 16, but writes nothing.
TEST(DesMac, TooSmallOutputStillGetsTheLength) {
  char out[8] = "small";
  int length = 8;
  EXPECT_EQ(keydevice::DesMac("0000000000000000", "00", "0123456789ABCDEF", out, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_STREQ(out, "small");
}

TEST(PinBlock, IsTheCbcMacOfThePinUnderThePinBlockKey) {
  const Bytes key = testhex::Bytes(keydevice::PinBlockKey);
  // PINs of 1, 6, 8 and more than 8 bytes cover a partial block, an exact block that forces a
  // padding block, and several blocks.
  for (const std::string pin : {"1", "123456", "12345678", "a much longer passphrase PIN"}) {
    const Bytes pinBytes(pin.begin(), pin.end());
    char out[17] = {};
    // Starting length at -1 shows that the call really writes it.
    int length = -1;
    ASSERT_EQ(keydevice::PinBlock(pinBytes.data(), pinBytes.size(), out, &length), 1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(out, Hex(oracle::Iso9797Mac(Bytes(8, 0), pinBytes, key))) << pin;
  }
}

TEST(PinBlock, EmptyPinGivesNothing) {
  const unsigned char pin[1] = {'1'};
  char out[17] = "untouched";
  int length = 5;
  // A zero length with a valid pointer is refused: length is set to 0 and the output is left
  // alone. A null PIN with a nonzero length is refused the same way.
  EXPECT_EQ(keydevice::PinBlock(pin, 0, out, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(out, "untouched");
  length = 5;
  EXPECT_EQ(keydevice::PinBlock(nullptr, 6, out, &length), 0);
  EXPECT_EQ(length, 0);
}

}  // namespace
