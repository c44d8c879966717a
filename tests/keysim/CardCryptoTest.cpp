// Known answers for the key's DES and its PIN block MAC.
#include <gtest/gtest.h>

#include "CardOracle.h"
#include "keysim/card/CardCrypto.h"
#include "keysim/card/CardProfiles.h"

namespace {

namespace crypto = keysim::crypto;

TEST(KeyDes, MatchesTheClassicVector) {
  // FIPS 46 worked example: key 133457799BBCDFF1, 0123456789ABCDEF.
  keysim::Bytes out;
  ASSERT_TRUE(crypto::DesEcb(oracle::Hex("133457799BBCDFF1"), oracle::Hex("0123456789ABCDEF"), true, &out));
  EXPECT_EQ("85E813540F0AB405", oracle::Hex(out));
  ASSERT_TRUE(crypto::DesEcb(oracle::Hex("133457799BBCDFF1"), out, false, &out));
  EXPECT_EQ("0123456789ABCDEF", oracle::Hex(out));
}

TEST(KeyDes, TwoKeyTripleDesAgreesWithOpenSslDesEde) {
  oracle::Bytes key = oracle::Hex("0123456789ABCDEFFEDCBA9876543210");
  oracle::Bytes data = oracle::Hex("00112233445566778899AABBCCDDEEFF");
  keysim::Bytes out;
  ASSERT_TRUE(crypto::DesEcb(key, data, true, &out));
  EXPECT_EQ(oracle::Hex(oracle::Des(key, data, true)), oracle::Hex(out));
  EXPECT_FALSE(crypto::DesEcb(oracle::Hex("0011223344"), data, true, &out));
  EXPECT_FALSE(crypto::DesEcb(key, oracle::Hex("0011"), true, &out));
}

TEST(KeyDes, PaddingOnlyWhenNeeded) {
  EXPECT_EQ("0102030405060708", oracle::Hex(crypto::PadToBlock(oracle::Hex("0102030405060708"))));
  EXPECT_EQ("0102038000000000", oracle::Hex(crypto::PadToBlock(oracle::Hex("010203"))));
}

TEST(PinBlockValue, IsTheMacAndItsAsciiForm) {
  EXPECT_EQ(oracle::Hex(oracle::PinBlock("a1b2c3")), oracle::Hex(keysim::PinVerificationValue("a1b2c3", true)));
  EXPECT_EQ(oracle::Hex(oracle::AsciiForm(oracle::PinBlock("a1b2c3"))),
            oracle::Hex(keysim::PinVerificationValue("a1b2c3", false)));
  // Eight PIN bytes make two MAC blocks, the second pure padding.
  keysim::Bytes key(8, 0x01);
  keysim::Bytes eight = oracle::Hex("3132333435363738");
  keysim::Bytes first = oracle::Des(key, eight, true);
  keysim::Bytes second(8);
  for (int i = 0; i < 8; ++i) second[i] = first[i] ^ (i == 0 ? 0x80 : 0x00);
  EXPECT_EQ(oracle::Hex(oracle::Des(key, second, true)), oracle::Hex(crypto::CbcMac(key, eight)));
  EXPECT_EQ("3031", oracle::Hex(crypto::AsciiPinBlock(oracle::Hex("01FF000000000000"))).substr(0, 4));
}

}  // namespace
