// WriteParam through SignBridge.dll under Wine: the bank's certificate
// stored into the key's containers by the installation search.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "CspBench.h"
#include "tests/signbridge/SignBridgeLibrary.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A DER element: tag, length, content (test-side, independent of certsign).
Bytes Tlv(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) out.push_back(static_cast<unsigned char>(n));
  else if (n < 0x100) out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  else out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A certificates-only PKCS#7 around one certificate.
Bytes CertsOnly(const Bytes& certificate) {
  const Bytes signedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  const Bytes dataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  Bytes signedData = {0x02, 0x01, 0x01, 0x31, 0x00};
  const Bytes contentInfo = Tlv(0x30, dataOid);
  signedData.insert(signedData.end(), contentInfo.begin(), contentInfo.end());
  const Bytes certificates = Tlv(0xA0, certificate);
  signedData.insert(signedData.end(), certificates.begin(), certificates.end());
  signedData.insert(signedData.end(), {0x31, 0x00});
  Bytes outer = signedDataOid;
  const Bytes content = Tlv(0xA0, Tlv(0x30, signedData));
  outer.insert(outer.end(), content.begin(), content.end());
  return Tlv(0x30, outer);
}

// Base64 by crypt32, in 64-character lines with CR LF when asked.
std::string Base64(const Bytes& bytes, bool lines) {
  DWORD flags = CRYPT_STRING_BASE64 | (lines ? 0 : CRYPT_STRING_NOCRLF);
  DWORD size = 0;
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &size);
  text.resize(size);
  return text;
}

class WriteCert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.OpenForTest());
    key_ = bench_.AddKey();
    ASSERT_TRUE(library_.Load());
    // Certificates to deliver: made by keysimd for a container of their own.
    ASSERT_EQ(bench_.Csp("ADD " + key_ + " source sig rsa 1024 subject=CN=Issued"), "");
    issued_ = bench_.Certificate(key_, "source", "sig");
    ASSERT_EQ(bench_.Csp("REMOVE " + key_ + " source"), "");
  }
  void TearDown() override {
    EXPECT_EQ(OpenCspHandles(), 0);
    library_.Unload();
  }
  unsigned Write(int keyType, int certKind, const std::string& text) {
    return library_.WriteParam(1, keyType, certKind, text.c_str(), static_cast<int>(text.size()));
  }
  void Add(const std::string& words) { ASSERT_EQ(bench_.Csp("ADD " + key_ + " " + words + " cert=none"), ""); }

  CspBench bench_;
  std::string key_;
  SignBridgeLibrary library_;
  Bytes issued_;
};

TEST_F(WriteCert, RsaFromDerAndFromPkcs7ThenSignsWithIt) {
  Add("a sig rsa 1024");
  Add("b kx rsa 2048");
  EXPECT_EQ(Write(0, 3, Base64(issued_, true)), 0u);  // 64-character lines, CR LF
  EXPECT_EQ(bench_.Certificate(key_, "a", "sig"), issued_);
  // The second delivery goes nowhere: the first match holds a certificate.
  EXPECT_EQ(Write(1, 3, Base64(CertsOnly(issued_), false)), 5011u);
  EXPECT_TRUE(bench_.Certificate(key_, "b", "kx").empty());
  char out[64];
  int length = sizeof out;
  EXPECT_EQ(library_.GetParam(4, 0, 0, 3, out, &length), 0u);
  EXPECT_STREQ(out, "Issued");
  char* signature = nullptr;
  unsigned size = 0;
  const unsigned char data[3] = {1, 2, 3};
  EXPECT_EQ(library_.CryptSign(0, 261, 3, data, 3, &signature, &size), 0u);
  library_.FreeMemory(signature);
}

TEST_F(WriteCert, Pkcs7UnwrappedForRsaIntoTheExchangeKeyFallback) {
  Add("a kx rsa 1024");
  EXPECT_EQ(Write(0, 3, Base64(CertsOnly(issued_), false)), 0u);
  EXPECT_EQ(bench_.Certificate(key_, "a", "kx"), issued_);
}

TEST_F(WriteCert, Sm2KindsAndThePkcs7PassedUnchanged) {
  Add("s sig sm2 256");
  Add("x kx sm2 256");
  const Bytes p7 = CertsOnly(issued_);
  EXPECT_EQ(Write(2, 1, Base64(p7, false)), 0u);
  EXPECT_EQ(bench_.Certificate(key_, "s", "sig"), p7);  // key type 2: not unwrapped
  EXPECT_EQ(Write(2, 0, Base64(issued_, false)), 0u);   // kind 0 is the key-exchange key
  EXPECT_EQ(bench_.Certificate(key_, "x", "kx"), issued_);
  EXPECT_EQ(Write(2, 2, Base64(issued_, false)), 5011u);
}

TEST_F(WriteCert, FailuresTable) {
  Add("a sig rsa 1024");
  // Four line breaks after a last group without padding: the decoder looks
  // for another group and fails. (Bytes after the certificate's DER make
  // its length a multiple of three; the CSP reads the DER's own length.)
  Bytes unpadded = issued_;
  unpadded.resize((issued_.size() + 2) / 3 * 3, 0x00);
  EXPECT_EQ(Write(0, 3, Base64(unpadded, false) + "\r\n\r\n"), 5011u);
  EXPECT_EQ(Write(2, 1, Base64(issued_, false)), 5011u);              // no SM2 container
  // A header claiming more than was delivered never reaches the CSP, which
  // would read the certificate by that header.
  EXPECT_EQ(Write(1, 3, "MIL//w=="), 5011u);
  EXPECT_EQ(Write(0, 3, Base64(Bytes(issued_.begin(), issued_.end() - 1), false)), 5011u);
  EXPECT_EQ(Write(0, 3, Base64(CertsOnly(Bytes(issued_.begin(), issued_.begin() + 200)), false)), 5011u);
  EXPECT_TRUE(bench_.Certificate(key_, "a", "sig").empty());
  ASSERT_EQ(bench_.Csp("BREAK " + key_ + " a cert 80090020"), "");
  EXPECT_EQ(Write(0, 3, Base64(issued_, false)), 0x80090020u);         // the CSP refuses
  ASSERT_EQ(bench_.Csp("BREAK " + key_ + " a params 8009000D"), "");
  EXPECT_EQ(Write(0, 3, Base64(issued_, false)), 0x8009000Du);         // unreadable key stops the search
  ASSERT_TRUE(bench_.OpenForTest());
  EXPECT_EQ(Write(0, 3, Base64(issued_, false)), 1011u);               // no key
}

}  // namespace
