// RsaPublicEncrypt checked by OpenSSL's private-key operation on keys made
// for the test, and the big-number arithmetic against OpenSSL's BIGNUM.
#include "keydevice/crypto/BigNumber.h"
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/RsaPublicEncrypt.h"

#include "HexBytes.h"
#include "OpenSslOracle.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace {
using oracle::Bytes;
using testhex::Hex;

const oracle::RsaKeyPair& KeyPair(int bits) {
  static std::map<int, std::unique_ptr<oracle::RsaKeyPair>> keys;
  auto& key = keys[bits];
  if (!key) key = std::make_unique<oracle::RsaKeyPair>(bits);
  return *key;
}

Bytes Encrypt(int bits, const Bytes& modulus, const Bytes& input, int* result) {
  Bytes out(static_cast<std::size_t>(bits / 8));
  std::size_t length = out.size();
  const unsigned char none = 0;  // an empty input is still given
  *result = keydevice::RsaPublicEncrypt(static_cast<unsigned>(bits), modulus.data(),
                                        input.empty() ? &none : input.data(), input.size(),
                                        out.data(), &length);
  EXPECT_EQ(length, out.size());
  return out;
}

struct PaddedCase {
  int bits;
  std::size_t inputLength;
};

void PrintTo(const PaddedCase& c, std::ostream* os) { *os << c.bits << "_bits_" << c.inputLength << "_bytes"; }

class RsaPadded : public ::testing::TestWithParam<PaddedCase> {};

// Decrypted raw, the block is 00 02, non-zero padding, 00, the input.
TEST_P(RsaPadded, BlockIsPkcs1Type2) {
  const auto& [bits, inputLength] = GetParam();
  const auto& key = KeyPair(bits);
  const std::size_t k = static_cast<std::size_t>(bits / 8);
  Bytes input(inputLength);
  for (std::size_t i = 0; i < inputLength; ++i) input[i] = static_cast<unsigned char>(i * 37 + 1);

  int result = -1;
  const Bytes cipher = Encrypt(bits, key.Modulus(), input, &result);
  ASSERT_EQ(result, keydevice::kCryptoOk);
  const Bytes block = key.RawDecrypt(cipher);
  ASSERT_EQ(block.size(), k);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x02);
  const std::size_t paddingLength = k - inputLength - 3;
  for (std::size_t i = 0; i < paddingLength; ++i) ASSERT_NE(block[2 + i], 0x00) << "padding byte " << i;
  EXPECT_EQ(block[2 + paddingLength], 0x00);
  EXPECT_EQ(Hex(Bytes(block.begin() + 3 + paddingLength, block.end())), Hex(input));
  EXPECT_EQ(Hex(key.Pkcs1Decrypt(cipher)), Hex(input));
}

// 16 bytes is the session key of the key exchange; k - 11 the longest input.
INSTANTIATE_TEST_SUITE_P(Inputs, RsaPadded,
                         ::testing::Values(PaddedCase{1024, 16}, PaddedCase{1024, 0},
                                           PaddedCase{1024, 1}, PaddedCase{1024, 117},
                                           PaddedCase{2048, 16}, PaddedCase{2048, 245}));

TEST(RsaPublicEncrypt, PaddingIsFreshForEveryCall) {
  const auto& key = KeyPair(1024);
  const Bytes input(16, 0x5A);
  int result = -1;
  const Bytes a = Encrypt(1024, key.Modulus(), input, &result);
  const Bytes b = Encrypt(1024, key.Modulus(), input, &result);
  EXPECT_NE(a, b);
  EXPECT_EQ(key.Pkcs1Decrypt(a), key.Pkcs1Decrypt(b));
}

// An input of exactly k bytes is the block itself.
TEST(RsaPublicEncrypt, FullLengthInputIsEncryptedUnpadded) {
  for (int bits : {1024, 2048}) {
    const auto& key = KeyPair(bits);
    Bytes input(static_cast<std::size_t>(bits / 8), 0x3C);
    input[0] = 0x00;  // below the modulus
    int result = -1;
    const Bytes cipher = Encrypt(bits, key.Modulus(), input, &result);
    ASSERT_EQ(result, keydevice::kCryptoOk);
    EXPECT_EQ(Hex(key.RawDecrypt(cipher)), Hex(input)) << bits;
  }
}

TEST(RsaPublicEncrypt, BlockNotBelowTheModulusIsRefused) {
  const auto& key = KeyPair(1024);
  int result = -1;
  Encrypt(1024, key.Modulus(), key.Modulus(), &result);
  EXPECT_EQ(result, keydevice::kRsaBlockNotBelowModulus);
  Encrypt(1024, key.Modulus(), Bytes(128, 0xFF), &result);
  EXPECT_EQ(result, keydevice::kRsaBlockNotBelowModulus);
  // A zero modulus can never be divided by.
  Encrypt(1024, Bytes(128, 0x00), Bytes(16, 0x01), &result);
  EXPECT_EQ(result, keydevice::kRsaBlockNotBelowModulus);
}

TEST(RsaPublicEncrypt, InputLeavingNoRoomForPaddingIsRefused) {
  const Bytes modulus = KeyPair(1024).Modulus();
  for (std::size_t length : {118u, 127u}) {
    int result = -1;
    Encrypt(1024, modulus, Bytes(length, 1), &result);
    EXPECT_EQ(result, keydevice::kRsaInputTooLong) << length;
  }
}

TEST(RsaPublicEncrypt, BadArgumentsAreRefused) {
  const Bytes modulus = KeyPair(1024).Modulus();
  const Bytes input(16, 1);
  Bytes out(256);
  std::size_t length = out.size();
  for (unsigned bits : {0u, 512u, 1023u, 1536u, 4096u})
    EXPECT_EQ(keydevice::RsaPublicEncrypt(bits, modulus.data(), input.data(), input.size(),
                                          out.data(), &length),
              keydevice::kCryptoInvalidArgument)
        << bits;
  EXPECT_EQ(keydevice::RsaPublicEncrypt(1024, nullptr, input.data(), 16, out.data(), &length),
            keydevice::kCryptoInvalidArgument);
  EXPECT_EQ(keydevice::RsaPublicEncrypt(1024, modulus.data(), nullptr, 16, out.data(), &length),
            keydevice::kCryptoInvalidArgument);
  EXPECT_EQ(keydevice::RsaPublicEncrypt(1024, modulus.data(), input.data(), 16, out.data(), nullptr),
            keydevice::kCryptoInvalidArgument);
}

TEST(RsaPublicEncrypt, SizeQueryAndTooSmallOutput) {
  const Bytes modulus = KeyPair(2048).Modulus();
  const Bytes input(16, 1);
  std::size_t length = 0;
  EXPECT_EQ(keydevice::RsaPublicEncrypt(2048, modulus.data(), input.data(), 16, nullptr, &length),
            keydevice::kCryptoOk);
  EXPECT_EQ(length, 256u);

  Bytes out(255, 0xEE);
  length = out.size();
  EXPECT_EQ(keydevice::RsaPublicEncrypt(2048, modulus.data(), input.data(), 16, out.data(), &length),
            keydevice::kCryptoInvalidArgument);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(out, Bytes(255, 0xEE));
}

// ModExp over random sizes, odd and even moduli and exponents with every
// 2-bit window, against BN_mod_exp.
TEST(BigNumberAgainstOpenSsl, ModExpMatchesForRandomOperands) {
  namespace bn = keydevice::bignum;
  std::mt19937 generator(99);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 200; ++round) {
    const int digits = 1 + static_cast<int>(generator() % bn::kMaxDigits);
    const int modulusDigits = 1 + static_cast<int>(generator() % digits);  // leading zero digits too
    Bytes modulusBytes(static_cast<std::size_t>(4 * modulusDigits));
    for (auto& b : modulusBytes) b = static_cast<unsigned char>(generator());
    if (modulusBytes[0] == 0) modulusBytes[0] = 1;
    // Odd moduli take Montgomery reduction, even ones long division: both.
    modulusBytes.back() = static_cast<unsigned char>((modulusBytes.back() & 0xFE) | (round & 1));
    Bytes baseBytes(modulusBytes.size());
    for (auto& b : baseBytes) b = static_cast<unsigned char>(generator());
    Bytes exponentBytes(1 + generator() % 12);
    for (auto& b : exponentBytes) b = static_cast<unsigned char>(generator());

    BIGNUM* m = BN_bin2bn(modulusBytes.data(), static_cast<int>(modulusBytes.size()), nullptr);
    BIGNUM* a = BN_bin2bn(baseBytes.data(), static_cast<int>(baseBytes.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponentBytes.data(), static_cast<int>(exponentBytes.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod(a, a, m, ctx);
    BN_mod_exp(r, a, e, m, ctx);
    Bytes expected(static_cast<std::size_t>(4 * digits));
    Bytes reducedBase(expected.size());
    BN_bn2binpad(r, expected.data(), static_cast<int>(expected.size()));
    BN_bn2binpad(a, reducedBase.data(), static_cast<int>(reducedBase.size()));

    bn::Digit base[bn::kMaxDigits];
    bn::Digit modulus[bn::kMaxDigits];
    bn::Digit exponent[4];
    bn::Digit result[bn::kMaxDigits];
    ASSERT_TRUE(bn::DecodeBigEndian(base, digits, reducedBase.data(), reducedBase.size()));
    ASSERT_TRUE(bn::DecodeBigEndian(modulus, digits, modulusBytes.data(), modulusBytes.size()));
    ASSERT_TRUE(bn::DecodeBigEndian(exponent, 4, exponentBytes.data(), exponentBytes.size()));
    bn::ModExp(result, base, exponent, 4, modulus, digits);
    Bytes got(expected.size());
    bn::EncodeBigEndian(got.data(), got.size(), result, digits);
    ASSERT_EQ(Hex(got), Hex(expected)) << "round " << round << " digits " << digits;
    BN_free(m);
    BN_free(a);
    BN_free(e);
    BN_free(r);
  }
  BN_CTX_free(ctx);
}

TEST(BigNumber, EdgeOperands) {
  namespace bn = keydevice::bignum;
  bn::Digit modulus[2] = {7, 0};
  bn::Digit zero[2] = {0, 0};
  bn::Digit three[2] = {3, 0};
  bn::Digit exponentZero[1] = {0};
  bn::Digit exponentSix[1] = {6};
  bn::Digit result[2];
  bn::ModExp(result, three, exponentZero, 1, modulus, 2);
  EXPECT_EQ(result[0], 1u);  // x^0 = 1
  bn::ModExp(result, zero, exponentSix, 1, modulus, 2);
  EXPECT_EQ(result[0], 0u);
  bn::ModExp(result, three, exponentSix, 1, modulus, 2);
  EXPECT_EQ(result[0], 1u);  // 3^6 = 729 = 104 * 7 + 1
  bn::Digit one[1] = {1};
  bn::Digit zeroBase[1] = {0};
  bn::ModExp(result, zeroBase, exponentZero, 1, one, 1);
  EXPECT_EQ(result[0], 0u);  // everything is 0 mod 1
}

}  // namespace
