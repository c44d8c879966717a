// KSignDetach's steps and the signing search on a fake CSP with OpenSSL
// keys; OpenSSL verifies every signature it produces.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>

#include "DerOracle.h"
#include "FakeCsp.h"
#include "certsign/der/Base64.h"
#include "certsign/sign/SignDetach.h"

using fakecsp::Bytes;
using fakecsp::FakeContainer;
using fakecsp::FakeCsp;

namespace {

constexpr std::uint32_t kSig = certsign::kAtSignature, kKx = certsign::kAtKeyExchange;

std::uint32_t PlatformAccepts(const unsigned char*, std::uint32_t) { return 0; }

struct Signed {
  std::uint32_t result = 0;
  Bytes der;
  std::string text;
};

Signed Sign(FakeCsp& csp, int keyType, int hash, const Bytes& data, const char* pin = nullptr) {
  Signed out;
  char text[8196];
  unsigned int length = sizeof text;
  out.result = certsign::SignDetachWith(csp.Api(), PlatformAccepts, pin, keyType, hash, data.data(),
                                        static_cast<unsigned>(data.size()), text, &length);
  EXPECT_EQ(csp.open, 0) << "handles left open";
  if (out.result) return out;
  out.text.assign(text, length);
  out.der.resize(der::Base64DecodedCapacity(length));
  std::size_t n = 0;
  EXPECT_EQ(der::Base64Decode(text, length, out.der.data(), out.der.size(), &n), 0);
  out.der.resize(n);
  return out;
}

// OpenSSL's CMS verification of an RSA detached signature over data.
bool CmsVerifies(const Bytes& der, const Bytes& data) {
  const unsigned char* p = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms) return false;
  BIO* content = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  const int ok = CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  BIO_free(content);
  CMS_ContentInfo_free(cms);
  return ok == 1;
}

// The SignerInfo's value checked with the certificate's key: SM3 with Z.
bool Sm2Verifies(const Bytes& der, const Bytes& data, const Bytes& certificate) {
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  if (!p7) return false;
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
  const ASN1_OCTET_STRING* value = info->enc_digest;
  const unsigned char* c = certificate.data();
  X509* x = d2i_X509(nullptr, &c, static_cast<long>(certificate.size()));
  EVP_PKEY* key = X509_get0_pubkey(x);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
  EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sm3(), nullptr, key) > 0 &&
                  EVP_DigestVerify(ctx, value->data, static_cast<size_t>(value->length), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  X509_free(x);
  PKCS7_free(p7);
  return ok;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

const Bytes kData(1024, 0x61);

struct HashCase {
  int hash;
  std::string digestAlgorithms;  // with its NULL parameter
  std::string signerDigest;      // without
};

TEST(SignDetach, RsaSignaturesForEveryHashVerifyWithOpenSsl) {
  const HashCase cases[] = {
      {257, "310b300906052b0e03021a0500", "300706052b0e03021a300b06092a864886f70d010101"},
      {258, "310e300c06082a864886f70d02050500", "300a06082a864886f70d0205300b06092a864886f70d010101"},
      {261, "310f300d06096086480165030402010500", "300b0609608648016503040201300b06092a864886f70d010101"},
  };
  for (int bits : {1024, 2048}) {
    FakeCsp csp;
    csp.containers.push_back(FakeContainer{"rsa", {{kSig, fakecsp::MakeRsaKey(bits, 0x2400, true)}}, 0});
    const Bytes& certificate = csp.containers[0].keys[kSig].certificate;
    for (const HashCase& c : cases) {
      const Signed s = Sign(csp, 0, c.hash, kData);
      ASSERT_EQ(s.result, 0u) << c.hash;
      EXPECT_TRUE(CmsVerifies(s.der, kData)) << bits << " " << c.hash;
      Bytes other = kData;
      other[5] ^= 1;
      EXPECT_FALSE(CmsVerifies(s.der, other));
      EXPECT_TRUE(Contains(s.der, certificate));
      EXPECT_TRUE(Contains(s.der, deroracle::FromHex(c.digestAlgorithms))) << c.hash;
      EXPECT_TRUE(Contains(s.der, deroracle::FromHex(c.signerDigest))) << c.hash;
      // The data contentInfo has no content; no line breaks in the text.
      EXPECT_TRUE(Contains(s.der, deroracle::FromHex("300b06092a864886f70d010701a082")));
      EXPECT_EQ(s.text.find_first_of("\r\n"), std::string::npos);
      EXPECT_EQ(s.text.back() == '=', s.der.size() % 3 != 0);
    }
  }
}

TEST(SignDetach, Sm2SignatureVerifiesWithTheDefaultIdentifier) {
  FakeCsp csp;
  csp.containers.push_back(FakeContainer{"sm2", {{kSig, fakecsp::MakeSm2Key(0x3E00, true)}}, 0});
  const Bytes& certificate = csp.containers[0].keys[kSig].certificate;
  for (int round = 0; round < 8; ++round) {
    const Signed s = Sign(csp, 2, 259, kData);
    ASSERT_EQ(s.result, 0u);
    EXPECT_TRUE(Sm2Verifies(s.der, kData, certificate));
    EXPECT_TRUE(Contains(s.der, certificate));
    EXPECT_TRUE(Contains(s.der, deroracle::FromHex("300a06082a811ccf55018311300a06082a811ccf5501822d04")));
  }
}

struct SearchCase {
  const char* name;
  std::vector<FakeContainer> containers;
  int keyType;
  int hash;
  std::map<std::string, std::uint32_t> faults;
  std::uint32_t expected;
  std::string signer;  // CN of the certificate that must sign
};

TEST(SignDetach, SigningSearchTable) {
  using fakecsp::MakeRsaKey;
  using fakecsp::MakeSm2Key;
  const std::vector<SearchCase> cases = {
      {"RSA without certificate, then one with it",
       {{"a", {{kSig, MakeRsaKey(1024, 0x2400, false)}}, 0}, {"b", {{kSig, MakeRsaKey(1024, 0x2400, true, "second")}}, 0}},
       0, 257, {}, 0, "second"},
      {"key-exchange key when there is no signature key",
       {{"a", {{kKx, MakeRsaKey(1024, 0xA400, true, "exchange")}}, 0}}, 0, 257, {}, 0, "exchange"},
      {"2048-bit key for key type 0",
       {{"a", {{kSig, MakeRsaKey(2048, 0x2400, true, "big")}}, 0}}, 0, 261, {}, 0, "big"},
      {"unreadable key parameters skip the container",
       {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true, "broken")}}, 0x80090020},
        {"b", {{kSig, MakeRsaKey(1024, 0x2400, true, "good")}}, 0}},
       0, 257, {}, 0, "good"},
      {"RSA without certificate and SM2 with one, SHA-1",
       {{"a", {{kSig, MakeRsaKey(1024, 0x2400, false)}}, 0}, {"b", {{kSig, MakeSm2Key(0x3E00, true)}}, 0}},
       0, 257, {}, 6001, ""},
      {"SM3 with RSA containers only", {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 2, 259, {}, 6001, ""},
      {"no container at all", {}, 0, 257, {}, 6001, ""},
      {"key type out of range", {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 3, 257, {}, 6001, ""},
      {"hash 260", {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 0, 260, {}, 6005, ""},
      {"signing fails", {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 0, 257,
       {{"signHash", 0x8010006E}}, 0x8010006E, ""},
      {"hash creation fails", {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 0, 257,
       {{"createHash", 0x80090008}}, 0x80090008, ""},
      {"the CSP cannot be acquired", {}, 0, 257, {{"acquire", 0x8010000C}}, 0x8010000C, ""},
      {"enumeration fails", {}, 0, 257, {{"enum", 0x80100017}}, 0x80100017, ""},
  };
  for (const SearchCase& c : cases) {
    FakeCsp csp;
    csp.containers = c.containers;
    csp.faults = c.faults;
    const Signed s = Sign(csp, c.keyType, c.hash, kData);
    EXPECT_EQ(s.result, c.expected) << c.name;
    if (c.expected != 0 || s.result != 0) continue;
    EXPECT_TRUE(CmsVerifies(s.der, kData)) << c.name;
    // The signer's certificate is the one carrying the expected name.
    for (const FakeContainer& container : csp.containers)
      for (const auto& [spec, key] : container.keys)
        if (!key.certificate.empty()) {
          EXPECT_EQ(Contains(s.der, key.certificate),
                    Contains(key.certificate, Bytes(c.signer.begin(), c.signer.end())))
              << c.name;
        }
  }
}

TEST(SignDetach, PinGoesToTheCspBeforeSigning) {
  FakeCsp csp;
  csp.containers.push_back(FakeContainer{"a", {{kSig, fakecsp::MakeRsaKey(1024, 0x2400, true)}}, 0});
  ASSERT_EQ(Sign(csp, 0, 257, kData, "123456").result, 0u);
  EXPECT_EQ(csp.lastPin, "123456");
  const auto pin = std::find(csp.calls.begin(), csp.calls.end(), "setProvParam");
  const auto sign = std::find(csp.calls.begin(), csp.calls.end(), "signHash");
  EXPECT_LT(pin, sign);
  csp.calls.clear();
  ASSERT_EQ(Sign(csp, 0, 257, kData).result, 0u);
  EXPECT_EQ(std::count(csp.calls.begin(), csp.calls.end(), "setProvParam"), 0);
}

TEST(SignDetach, TextThatDoesNotFitFails) {
  FakeCsp csp;
  csp.containers.push_back(FakeContainer{"a", {{kSig, fakecsp::MakeRsaKey(2048, 0x2400, true)}}, 0});
  char text[600];
  unsigned int length = sizeof text;
  EXPECT_EQ(certsign::SignDetachWith(csp.Api(), PlatformAccepts, nullptr, 1, 261, kData.data(),
                                     static_cast<unsigned>(kData.size()), text, &length),
            6001u);
  EXPECT_EQ(csp.open, 0);
}

}  // namespace
