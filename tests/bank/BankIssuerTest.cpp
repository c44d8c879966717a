// The bank-side test tool: requests encrypted by the product's own request
// encryption are issued certificates that OpenSSL verifies against the CA;
// texts that do not decrypt or verify are refused with their reason.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>

#include "certsign/request/RequestEncryption.h"
#include "testrig/bank/BankIssuer.h"

namespace {

using bank::Bytes;

constexpr char kSm2Id[] = "1234567812345678";

EVP_PKEY* NewKey(const std::string& kind) {
  if (kind == "sm2") return EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  return EVP_RSA_gen(kind == "rsa512" ? 512 : kind == "rsa1024" ? 1024 : 2048);
}

// A PKCS#10 request signed by key; SM2 with the default identity.
Bytes RequestDer(EVP_PKEY* key, const char* subject) {
  X509_REQ* req = X509_REQ_new();
  X509_NAME* name = X509_REQ_get_subject_name(req);
  std::string fields = subject;
  for (std::size_t at = 0; at < fields.size();) {
    std::size_t end = fields.find(',', at);
    if (end == std::string::npos) end = fields.size();
    const std::string f = fields.substr(at, end - at);
    const std::size_t eq = f.find('=');
    X509_NAME_add_entry_by_txt(name, f.substr(0, eq).c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(f.c_str() + eq + 1), -1, -1, 0);
    at = end + 1;
  }
  X509_REQ_set_pubkey(req, key);
  char group[16] = "";
  const bool sm2 = EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) && std::string(group) == "SM2";
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  if (sm2) EVP_PKEY_CTX_set1_id(pctx, kSm2Id, 16);
  EVP_MD_CTX_set_pkey_ctx(md, pctx);
  EXPECT_GT(EVP_DigestSignInit(md, nullptr, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key), 0);
  EXPECT_GT(X509_REQ_sign_ctx(req, md), 0);
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);
  unsigned char* out = nullptr;
  const int n = i2d_X509_REQ(req, &out);
  Bytes der(out, out + n);
  OPENSSL_free(out);
  X509_REQ_free(req);
  return der;
}

// The text GetParam 5 returns: the product's encryption, Base64.
std::string RequestText(const Bytes& der) {
  Bytes cipher(certsign::EncryptedRequestLength(der.size()));
  EXPECT_TRUE(certsign::EncryptRequest(der.data(), der.size(), cipher.data(), cipher.size()));
  return bank::Base64(cipher, 0);
}

X509* ParseCert(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

Bytes Unbase64(const std::string& text) {
  std::string flat;
  for (char c : text)
    if (c != '\r' && c != '\n') flat += c;
  Bytes out(flat.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(flat.data()), static_cast<int>(flat.size()));
  out.resize(n - (flat.size() > 0 && flat.back() == '=') - (flat.size() > 1 && flat[flat.size() - 2] == '='));
  return out;
}

// OpenSSL's path validation, CA extensions included.
bool ChainVerifies(X509* cert, X509* ca) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  const bool ok = X509_verify_cert(ctx) == 1;
  if (!ok) ADD_FAILURE() << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return ok;
}

struct IssueCase {
  const char* kind;
  const char* subject;
};

TEST(BankIssuer, IssuesCertificatesTheCaSignatureOfWhichOpenSslVerifies) {
  const IssueCase cases[] = {{"rsa1024", "C=CN,O=QJBANK,OU=Retail,CN=GR Alice"},
                             {"rsa2048", "CN=GR Bob"},
                             {"sm2", "C=CN,CN=GM Carol"}};
  for (const IssueCase& c : cases) {
    EVP_PKEY* key = NewKey(c.kind);
    const Bytes der = RequestDer(key, c.subject);
    bank::Issued issued;
    std::string error;
    bank::IssueOptions options;
    options.serialHex = "009C41";
    options.days = 30;
    ASSERT_TRUE(bank::Issue(RequestText(der), options, &issued, &error)) << c.kind << ": " << error;
    EXPECT_EQ(issued.request, der) << c.kind;
    X509* cert = ParseCert(issued.certificate);
    X509* ca = ParseCert(issued.caCertificate);
    ASSERT_TRUE(cert && ca);
    if (std::string(c.kind) == "sm2") {
      ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2Id), 16);
      X509_set0_distinguishing_id(cert, id);
      EXPECT_EQ(X509_get_signature_nid(cert), NID_SM2_with_SM3);
    } else {
      EXPECT_EQ(X509_get_signature_nid(cert), NID_sha256WithRSAEncryption);
    }
    EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(ca)), 1) << c.kind;
    EXPECT_TRUE(ChainVerifies(cert, ca)) << c.kind;
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert), key), 1) << c.kind;
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    std::string expected = std::string("/") + c.subject;
    for (char& ch : expected) if (ch == ',') ch = '/';
    EXPECT_EQ(subject, expected);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(ca)), 0);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* hex = BN_bn2hex(serial);
    EXPECT_STREQ(hex, "9C41");
    OPENSSL_free(hex);
    BN_free(serial);
    int days = 0, seconds = 0;
    ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)));
    EXPECT_EQ(days, 30);
    EXPECT_EQ(Unbase64(issued.answer), issued.certificate) << "a bare certificate in one line";
    EXPECT_EQ(issued.answer.find('\n'), std::string::npos);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
  }
}

TEST(BankIssuer, SubjectAttributesAreSettable) {
  EVP_PKEY* key = NewKey("rsa1024");
  bank::IssueOptions options;
  options.subject = "C=CN,O=QJBANK,OU=Branch 7,OU=Retail,CN=GR \"Quoted\" Name";
  bank::Issued issued;
  std::string error;
  ASSERT_TRUE(bank::Issue(RequestText(RequestDer(key, "CN=ignored")), options, &issued, &error)) << error;
  X509* cert = ParseCert(issued.certificate);
  ASSERT_TRUE(cert);
  X509_NAME* name = X509_get_subject_name(cert);
  EXPECT_EQ(X509_NAME_entry_count(name), 5);
  char cn[64];
  X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "GR \"Quoted\" Name");
  options.subject = "CN";
  EXPECT_FALSE(bank::Issue(RequestText(RequestDer(key, "CN=x")), options, &issued, &error));
  EXPECT_NE(error.find("subject"), std::string::npos) << error;
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(BankIssuer, Pkcs7AnswerInLinesOf64CarriesTheCertificateFirst) {
  EVP_PKEY* key = NewKey("rsa2048");
  bank::IssueOptions options;
  options.pkcs7 = true;
  bank::Issued issued;
  std::string error;
  ASSERT_TRUE(bank::Issue(RequestText(RequestDer(key, "CN=GR P7")), options, &issued, &error)) << error;
  std::size_t at = 0, lines = 0;
  while (at < issued.answer.size()) {
    const std::size_t end = issued.answer.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    EXPECT_LE(end - at, 64u);
    if (end + 2 < issued.answer.size()) {
      EXPECT_EQ(end - at, 64u) << "only the last line is short";
    }
    at = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 1u);
  const Bytes der = Unbase64(issued.answer);
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_TRUE(p7);
  ASSERT_TRUE(PKCS7_type_is_signed(p7));
  STACK_OF(X509)* certs = p7->d.sign->cert;
  ASSERT_EQ(sk_X509_num(certs), 2);
  unsigned char* first = nullptr;
  const int n = i2d_X509(sk_X509_value(certs, 0), &first);
  EXPECT_EQ(Bytes(first, first + n), issued.certificate);
  EXPECT_EQ(sk_PKCS7_SIGNER_INFO_num(p7->d.sign->signer_info), 0) << "certificates only";
  OPENSSL_free(first);
  PKCS7_free(p7);
  EVP_PKEY_free(key);
}

struct RefusalCase {
  const char* name;
  std::string text;
  const char* reason;
};

TEST(BankIssuer, RefusesTextsThatDoNotDecryptOrVerify) {
  EVP_PKEY* rsa = NewKey("rsa1024");
  const Bytes good = RequestDer(rsa, "CN=GR Mallory");
  Bytes tamperedSignature = good;
  tamperedSignature[tamperedSignature.size() - 5] ^= 0x01;
  Bytes tamperedSubject = good;
  const std::string mallory = "Mallory";
  const auto hit = std::search(tamperedSubject.begin(), tamperedSubject.end(), mallory.begin(), mallory.end());
  ASSERT_NE(hit, tamperedSubject.end());
  *hit = 'H';
  std::string badPadding = RequestText(good);
  Bytes cipher = Unbase64(badPadding);
  cipher.back() ^= 0x40;  // the last block's plaintext, padding included, turns to noise
  badPadding = bank::Base64(cipher, 0);
  EVP_PKEY* small = NewKey("rsa512");
  EVP_PKEY* dsaLike = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  const RefusalCase cases[] = {
      {"not Base64", "@@@@", "not Base64"},
      {"empty", "", "not Base64"},
      {"partial block", bank::Base64(Bytes(12, 0x41), 0), "whole cipher blocks"},
      {"bad padding", badPadding, "does not decrypt"},
      {"not a request", RequestText(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}), "not a PKCS#10"},
      {"trailing bytes", RequestText([&] { Bytes b = good; b.push_back(0); return b; }()), "not a PKCS#10"},
      {"tampered signature", RequestText(tamperedSignature), "signature does not verify"},
      {"tampered subject", RequestText(tamperedSubject), "signature does not verify"},
      {"no CN", RequestText(RequestDer(rsa, "C=CN,O=QJBANK")), "no CN"},
      {"RSA-512", RequestText(RequestDer(small, "CN=GR Small")), "512 bits"},
      {"P-256", RequestText(RequestDer(dsaLike, "CN=GR Curve")), "neither RSA nor SM2"},
  };
  for (const RefusalCase& c : cases) {
    bank::Issued issued;
    std::string error;
    EXPECT_FALSE(bank::Issue(c.text, bank::IssueOptions(), &issued, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(issued.certificate.empty()) << c.name;
  }
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(small);
  EVP_PKEY_free(dsaLike);
}

TEST(BankIssuer, SerialMustBeHexadecimal) {
  EVP_PKEY* key = NewKey("rsa1024");
  bank::IssueOptions options;
  options.serialHex = "12XY";
  bank::Issued issued;
  std::string error;
  EXPECT_FALSE(bank::Issue(RequestText(RequestDer(key, "CN=GR")), options, &issued, &error));
  EXPECT_NE(error.find("serial"), std::string::npos) << error;
  EVP_PKEY_free(key);
}

}  // namespace
