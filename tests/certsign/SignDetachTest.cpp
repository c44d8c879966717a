// KSignDetach's steps and the signing search on a fake CSP with OpenSSL
// keys; OpenSSL verifies every signature it produces.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>

#include "DerOracle.h"
#include "FakeCsp.h"
#include "certsign/der/Base64.h"
#include "certsign/sign/CspSign.h"
#include "certsign/sign/SignDetach.h"
#include "certsign/sign/SignedData.h"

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

// About one SM2 signature in 256 has an r or s below 2^247; OpenSSL's
// verifier takes it only as a minimal DER INTEGER.
TEST(SignDetach, Sm2SignatureWithAShortHalfVerifies) {
  FakeCsp csp;
  csp.containers.push_back(FakeContainer{"sm2", {{kSig, fakecsp::MakeSm2Key(0x3E00, true)}}, 0});
  const Bytes& certificate = csp.containers[0].keys[kSig].certificate;
  bool seen = false;
  for (int round = 0; round < 6000 && !seen; ++round) {
    const Signed s = Sign(csp, 2, 259, kData);
    ASSERT_EQ(s.result, 0u);
    const Bytes& value = csp.lastSignature;  // r then s, little-endian
    ASSERT_EQ(value.size(), 64u);
    // A zero top byte before one below 0x80: the INTEGER must drop it.
    const bool rShort = value[31] == 0 && value[30] < 0x80, sShort = value[63] == 0 && value[62] < 0x80;
    if (!rShort && !sShort) continue;
    seen = true;
    EXPECT_TRUE(Sm2Verifies(s.der, kData, certificate)) << "round " << round;
  }
  EXPECT_TRUE(seen);
}

struct OverstatedCase {
  const char* name;
  bool sm2;
  std::map<std::string, std::uint32_t> reportedLengths;
};

// The CSP's lengths are bounded by the buffers they describe.
TEST(SignDetach, OverstatedLengthsFromTheCspFail) {
  const std::vector<OverstatedCase> cases = {
      {"certificate longer than its 4096-byte buffer", false, {{"getKeyParam", 5000}}},
      {"RSA signature longer than its 256-byte buffer", false, {{"signHash", 300}}},
      {"RSA signature of 512 bytes", false, {{"signHash", 512}}},
      {"SM2 certificate longer than its buffer", true, {{"getKeyParam", 4097}}},
      {"SM2 signature longer than 64 bytes", true, {{"signHash", 72}}},
  };
  for (const OverstatedCase& c : cases) {
    FakeCsp csp;
    csp.containers.push_back(FakeContainer{
        "a", {{kSig, c.sm2 ? fakecsp::MakeSm2Key(0x3E00, true) : fakecsp::MakeRsaKey(1024, 0x2400, true)}}, 0});
    csp.reportedLengths = c.reportedLengths;
    EXPECT_EQ(Sign(csp, c.sm2 ? 2 : 0, c.sm2 ? 259 : 257, kData).result, certsign::kSignFailed) << c.name;
  }
}

// A leaf issued by a CA of another name, with a serial whose INTEGER needs
// its sign byte.
Bytes CaIssued(bool sm2) {
  EVP_PKEY* ca = sm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2") : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", 1024);
  EVP_PKEY* leaf = sm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2") : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", 1024);
  X509* x = X509_new();
  X509_set_version(x, 2);
  BIGNUM* serial = nullptr;
  BN_hex2bn(&serial, "9C410077");
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME_add_entry_by_txt(X509_get_issuer_name(x), "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Leaf"), -1, -1, 0);
  X509_set_pubkey(x, leaf);
  X509_sign(x, ca, sm2 ? EVP_sm3() : EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  X509_free(x);
  EVP_PKEY_free(leaf);
  EVP_PKEY_free(ca);
  return out;
}

struct SignedDataCase {
  int hash;
  int digestNid, encryptionNid;
  std::string value;  // signature value, hex
};

// OpenSSL's reading of every SignerInfo field, and its own re-encoding
// giving the same bytes.
TEST(BuildSignedData, CaIssuedSignerAsOpenSslReadsIt) {
  const SignedDataCase cases[] = {
      {261, NID_sha256, NID_rsaEncryption, std::string(256, 'a')},
      {257, NID_sha1, NID_rsaEncryption, "00" + std::string(254, 'b')},
      {259, NID_sm3, NID_sm2, "3044022012" + std::string(62, '3') + "022034" + std::string(62, '4')},
  };
  for (const SignedDataCase& c : cases) {
    const certsign::HashChoice* hash = certsign::FindHashChoice(c.hash);
    ASSERT_NE(hash, nullptr);
    const Bytes certificate = CaIssued(hash->sm3), value = deroracle::FromHex(c.value);
    Bytes out(certsign::kMaxSignedDataLength);
    const int n = certsign::BuildSignedData(*hash, certificate.data(), certificate.size(), value.data(), value.size(),
                                            out.data(), out.size());
    ASSERT_GT(n, 0) << c.hash;
    out.resize(static_cast<std::size_t>(n));
    const unsigned char* p = out.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, n);
    ASSERT_NE(p7, nullptr) << c.hash;
    EXPECT_EQ(p, out.data() + n);
    unsigned char* again = nullptr;
    const int againLength = i2d_PKCS7(p7, &again);
    EXPECT_EQ(Bytes(again, again + (againLength > 0 ? againLength : 0)), out) << c.hash;
    OPENSSL_free(again);
    ASSERT_TRUE(PKCS7_type_is_signed(p7));
    EXPECT_EQ(PKCS7_get_detached(p7), 1);
    EXPECT_EQ(ASN1_INTEGER_get(p7->d.sign->version), 1);
    ASSERT_EQ(sk_X509_num(p7->d.sign->cert), 1);
    X509* signer = sk_X509_value(p7->d.sign->cert, 0);
    unsigned char* signerDer = nullptr;
    const int signerLength = i2d_X509(signer, &signerDer);
    EXPECT_EQ(Bytes(signerDer, signerDer + signerLength), certificate);
    OPENSSL_free(signerDer);
    ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(p7->d.sign->signer_info), 1);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    EXPECT_EQ(ASN1_INTEGER_get(info->version), 1);
    EXPECT_EQ(X509_NAME_cmp(info->issuer_and_serial->issuer, X509_get_issuer_name(signer)), 0) << c.hash;
    EXPECT_NE(X509_NAME_cmp(info->issuer_and_serial->issuer, X509_get_subject_name(signer)), 0);
    EXPECT_EQ(ASN1_INTEGER_cmp(info->issuer_and_serial->serial, X509_get0_serialNumber(signer)), 0) << c.hash;
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), c.digestNid);
    EXPECT_EQ(info->digest_alg->parameter, nullptr);
    EXPECT_EQ(OBJ_obj2nid(info->digest_enc_alg->algorithm), c.encryptionNid);
    EXPECT_EQ(info->digest_enc_alg->parameter, nullptr);
    EXPECT_EQ(Bytes(info->enc_digest->data, info->enc_digest->data + info->enc_digest->length), value);
    EXPECT_EQ(info->auth_attr, nullptr);
    EXPECT_EQ(info->unauth_attr, nullptr);
    PKCS7_free(p7);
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
