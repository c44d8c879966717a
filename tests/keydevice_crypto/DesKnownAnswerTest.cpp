// DES and two-key triple DES against the published known-answer vectors.
#include "keydevice/crypto/Des.h"
#include "keydevice/crypto/DesCipher.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using keydevice::DesCryptBlock;
using keydevice::DesDirection;
using keydevice::DesExpandKey;
using keydevice::DesSubkeys;
using keydevice::TdeaCryptBlock;
using keydevice::TdeaExpandKey;
using keydevice::TdeaSubkeys;
using testhex::Bytes;
using testhex::Hex;

// A known-answer case holds a key, a plaintext and the expected ciphertext, each as 16 hex digits
// (8 bytes). Bytes turns them into the buffers that the block calls read.
struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// gtest uses this to name a parameter. Key and plaintext together tell cases apart, since several
// vectors share one of them.
void PrintTo(const DesVector& v, std::ostream* os) { *os << v.key << "_" << v.plain; }

// FIPS 81 / NIST SP 800-17 maintenance and S-box tests, the variable
// plaintext and variable key tests, and the classic worked example.
const DesVector kDesVectors[] = {
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"1111111111111111", "0123456789ABCDEF", "8A5AE1F81AB8F2DD"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
};

class DesKnownAnswer : public ::testing::TestWithParam<DesVector> {};

// One subkey expansion serves both directions: encryption must give the listed ciphertext, and
// decrypting that ciphertext must give the plaintext back.
TEST_P(DesKnownAnswer, BlockEncryptsAndDecrypts) {
  const DesVector& v = GetParam();
  DesSubkeys subkeys;
  DesExpandKey(Bytes(v.key).data(), &subkeys);
  unsigned char out[8];
  // Bytes(...) is a temporary whose data stays valid to the end of the full expression, which
  // covers the call.
  DesCryptBlock(subkeys, DesDirection::Encrypt, Bytes(v.plain).data(), out);
  EXPECT_EQ(Hex(out, 8), v.cipher);
  // out is reused, and the decrypt overwrites all 8 bytes that the encrypt wrote.
  DesCryptBlock(subkeys, DesDirection::Decrypt, Bytes(v.cipher).data(), out);
  EXPECT_EQ(Hex(out, 8), v.plain);
}

// Two-key triple DES with K1 = K2 reduces to single DES (the TDEA
// known-answer tests of SP 800-20 rest on this): this pins down the
// encrypt-decrypt-encrypt order.
TEST_P(DesKnownAnswer, TripleDesWithEqualKeysIsSingleDes) {
  const DesVector& v = GetParam();
  TdeaSubkeys subkeys;
  // Appending the 16 hex digits to themselves gives a 16-byte key with equal halves. E(K) D(K)
  // E(K) then collapses to one E(K), so the single-DES answer must come out.
  TdeaExpandKey(Bytes(std::string(v.key) + v.key).data(), &subkeys);
  unsigned char out[8];
  TdeaCryptBlock(subkeys, DesDirection::Encrypt, Bytes(v.plain).data(), out);
  EXPECT_EQ(Hex(out, 8), v.cipher);
  TdeaCryptBlock(subkeys, DesDirection::Decrypt, Bytes(v.cipher).data(), out);
  EXPECT_EQ(Hex(out, 8), v.plain);
}

TEST_P(DesKnownAnswer, DesCipherOverHexText) {
  const DesVector& v = GetParam();
  // The buffer holds 16 hex digits plus the terminator. length carries the buffer size in and, as
  // the check below shows, the written digit count out.
  char out[17];
  int length = sizeof out;
  // The third argument is 1 to encrypt and 0 to decrypt, and a return of 1 means success. ASSERT
  // stops the test so the string compare never reads an unfilled buffer.
  ASSERT_EQ(keydevice::DesCipher(v.plain, v.key, 1, out, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_STREQ(out, v.cipher);
  // length is reset because the first call set it to 16.
  length = sizeof out;
  ASSERT_EQ(keydevice::DesCipher(v.cipher, v.key, 0, out, &length), 1);
  EXPECT_STREQ(out, v.plain);
}

// Runs each of the three parameterized tests once per vector in kDesVectors.
INSTANTIATE_TEST_SUITE_P(Fips, DesKnownAnswer, ::testing::ValuesIn(kDesVectors));

// Two distinct halves: E(K1) D(K2) E(K1) written out with single DES.
TEST(TripleDes, IsEncryptDecryptEncryptWithTheTwoHalves) {
  // The key has 32 hex digits: K1 is the first 8 bytes and K2 the last 8.
  const auto key = Bytes("0123456789ABCDEFFEDCBA9876543210");
  const auto plain = Bytes("4E6F772069732074");
  DesSubkeys k1;
  DesSubkeys k2;
  DesExpandKey(key.data(), &k1);
  DesExpandKey(key.data() + 8, &k2);
  unsigned char expected[8];
  DesCryptBlock(k1, DesDirection::Encrypt, plain.data(), expected);
  // The same buffer is passed as both input and output, so each step feeds the next. This builds
  // E(K1) D(K2) E(K1) by hand.
  DesCryptBlock(k2, DesDirection::Decrypt, expected, expected);
  DesCryptBlock(k1, DesDirection::Encrypt, expected, expected);

  TdeaSubkeys subkeys;
  TdeaExpandKey(key.data(), &subkeys);
  unsigned char out[8];
  TdeaCryptBlock(subkeys, DesDirection::Encrypt, plain.data(), out);
  EXPECT_EQ(Hex(out, 8), Hex(expected, 8));
  // Decrypting in place must undo the whole chain and return the original plaintext.
  TdeaCryptBlock(subkeys, DesDirection::Decrypt, out, out);
  EXPECT_EQ(Hex(out, 8), Hex(plain));
}

}  // namespace
