// PKCS#10 requests built from OpenSSL keys and signatures, checked by
// OpenSSL's request parser and verifier; the request encryption against
// OpenSSL's DES-EDE3-CBC.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "DerOracle.h"
#include "certsign/der/DerPrimitives.h"
#include "certsign/request/RequestBuilder.h"
#include "certsign/request/RequestEncryption.h"
#include "certsign/request/RequestKey.h"

using deroracle::Bytes;

namespace {

struct RsaCase {
  int bits;
  const EVP_MD* (*md)();
  int algorithm;
};

Bytes Sign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, bool sm2) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  if (sm2) {
    pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  }
  Bytes signature(600);
  size_t length = signature.size();
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, md, nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, signature.data(), &length, data.data(), data.size()), 1);
  signature.resize(length);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  return signature;
}

Bytes Finish(const Bytes& info, const Bytes& signature, int algorithm) {
  Bytes request(4096);
  int length = static_cast<int>(request.size());
  EXPECT_EQ(certsign::FinishRequest(request.data(), &length, info.data(), static_cast<int>(info.size()),
                                    signature.data(), static_cast<int>(signature.size()), algorithm),
            0);
  request.resize(static_cast<std::size_t>(length));
  return request;
}

Bytes Info(const std::string& subject, const Bytes& key, int algorithm) {
  Bytes info(4096);
  int length = static_cast<int>(info.size());
  EXPECT_EQ(certsign::BuildRequestInfo(info.data(), &length, subject.c_str(), static_cast<int>(subject.size()),
                                       key.data(), static_cast<int>(key.size()), algorithm),
            0);
  info.resize(static_cast<std::size_t>(length));
  return info;
}

TEST(Request, RsaRequestsVerifyWithOpenSsl) {
  const RsaCase cases[] = {{1024, EVP_sha1, certsign::kSha1WithRsa},
                           {1024, EVP_md5, certsign::kMd5WithRsa},
                           {2048, EVP_sha256, certsign::kSha256WithRsa}};
  for (const RsaCase& c : cases) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(c.bits));
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    Bytes modulus(static_cast<std::size_t>(c.bits / 8));
    BN_bn2binpad(n, modulus.data(), static_cast<int>(modulus.size()));
    BN_free(n);
    const Bytes info = Info("CN=GR", modulus, certsign::kRequestAlgorithmRsa);
    // The modulus INTEGER: a zero byte, then the modulus.
    Bytes integer = deroracle::FromHex(c.bits == 1024 ? "028181" : "02820101");
    integer.push_back(0x00);
    integer.insert(integer.end(), modulus.begin(), modulus.end());
    EXPECT_NE(std::search(info.begin(), info.end(), integer.begin(), integer.end()), info.end());
    const Bytes request = Finish(info, Sign(key, c.md(), info, false), c.algorithm);
    const unsigned char* p = request.data();
    X509_REQ* parsed = d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size()));
    ASSERT_NE(parsed, nullptr) << c.bits;
    EXPECT_EQ(X509_REQ_verify(parsed, key), 1) << c.bits;
    EXPECT_EQ(X509_REQ_get_signature_nid(parsed),
              c.algorithm == certsign::kSha1WithRsa ? NID_sha1WithRSAEncryption
              : c.algorithm == certsign::kMd5WithRsa ? NID_md5WithRSAEncryption
                                                     : NID_sha256WithRSAEncryption);
    char cn[16] = {};
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(parsed), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "GR");
    X509_REQ_free(parsed);
    EVP_PKEY_free(key);
  }
}

TEST(Request, Sm2RequestCarriesThePointAndVerifies) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  unsigned char point[65];
  size_t length = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
  const Bytes info = Info("CN=GM", Bytes(point + 1, point + 65), certsign::kRequestAlgorithmSm2);
  const Bytes bitString = [&] {
    Bytes b = deroracle::FromHex("03420004");
    b.insert(b.end(), point + 1, point + 65);
    return b;
  }();
  EXPECT_NE(std::search(info.begin(), info.end(), bitString.begin(), bitString.end()), info.end());
  const Bytes signature = Sign(key, EVP_sm3(), info, true);
  const Bytes request = Finish(info, signature, certsign::kSm2WithSm3);
  const unsigned char* p = request.data();
  X509_REQ* parsed = d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size()));
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(X509_REQ_get_signature_nid(parsed), NID_SM2_with_SM3);
  // The signed part is the request info as built, and the value verifies.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
  EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sm3(), nullptr, key), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), signature.size(), info.data(), info.size()), 1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  X509_REQ_free(parsed);
  EVP_PKEY_free(key);
}

TEST(Request, SubjectBuilderOrdersItsKeys) {
  unsigned char name[256];
  const std::string text = "cn=Alice,OU=Unit,o=QJ Bank,C=CN";
  const int n = certsign::BuildSubjectName(text.c_str(), static_cast<int>(text.size()), name, sizeof name);
  ASSERT_GT(n, 0);
  const unsigned char* p = name;
  X509_NAME* parsed = d2i_X509_NAME(nullptr, &p, n);
  ASSERT_NE(parsed, nullptr);
  char line[128];
  X509_NAME_oneline(parsed, line, sizeof line);
  EXPECT_STREQ(line, "/C=CN/O=QJ Bank/OU=Unit/CN=Alice");
  X509_NAME_free(parsed);
}

TEST(Request, FailuresAreTheWritersValues) {
  unsigned char out[64];
  int length = sizeof out;
  const Bytes key(128, 0xC3);
  EXPECT_EQ(certsign::BuildRequestInfo(out, &length, "CN=GR", 5, key.data(), 128, certsign::kRequestAlgorithmRsa),
            der::kTooSmall);
  EXPECT_EQ(length, 0);
  length = sizeof out;
  EXPECT_EQ(certsign::BuildRequestInfo(out, &length, "CN=GR", 5, nullptr, 128, 1), der::kMissing);
  length = sizeof out;
  EXPECT_EQ(certsign::FinishRequest(out, &length, key.data(), 10, key.data(), 10, 3), -2005);
  EXPECT_EQ(length, 0);
}

// OpenSSL's DES-EDE3-CBC with PKCS#5 padding under the same key and IV.
Bytes OpenSslDecrypt(const Bytes& cipher) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes plain(cipher.size() + 8);
  int a = 0, b = 0;
  EVP_DecryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, certsign::kRequestKey, certsign::kRequestIv);
  EVP_DecryptUpdate(ctx, plain.data(), &a, cipher.data(), static_cast<int>(cipher.size()));
  const bool ok = EVP_DecryptFinal_ex(ctx, plain.data() + a, &b) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {0xDE, 0xAD};
  plain.resize(static_cast<std::size_t>(a + b));
  return plain;
}

TEST(RequestEncryption, OpenSslDecryptsEveryLength) {
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 300u, 512u}) {
    Bytes request(length);
    for (std::size_t i = 0; i < length; ++i) request[i] = static_cast<unsigned char>(i * 13);
    Bytes cipher(certsign::EncryptedRequestLength(length));
    ASSERT_TRUE(certsign::EncryptRequest(request.data(), length, cipher.data(), cipher.size())) << length;
    EXPECT_EQ(cipher.size(), (length / 8 + 1) * 8);
    EXPECT_EQ(OpenSslDecrypt(cipher), request) << length;
    EXPECT_FALSE(certsign::EncryptRequest(request.data(), length, cipher.data(), cipher.size() - 1));
  }
}

}  // namespace
