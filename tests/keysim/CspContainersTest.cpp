// The simulated CSP's requests on an in-process bench: containers, the
// signatures OpenSSL checks, PIN tries on the key, the prompt policy, faults
// and the state file.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

#include "keysim/bench/Bench.h"
#include "keysim/bench/StateFile.h"
#include "keysim/card/Bytes.h"
#include "keysim/csp/CspRequests.h"

namespace {

using keysim::Bytes;

class CspRequests : public ::testing::Test {
 protected:
  void SetUp() override { key_ = bench_.AddKey(keysim::Profile::Personalised, keysim::TransportKind::HidFeature); }

  std::string Run(const std::string& line, std::vector<std::string>* lines = nullptr) {
    std::vector<std::string> words, extra;
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    const std::string reply = keysim::csp::HandleCspRequest(bench_, words, &extra);
    if (lines) *lines = extra;
    return reply;
  }

  Bytes Hex(const std::string& reply) {
    Bytes bytes;
    keysim::FromHex(reply.substr(3), &bytes);
    return bytes;
  }

  X509* Certificate(const std::string& container, const std::string& spec) {
    const Bytes der = Hex(Run("CSP GETCERT " + key_ + " " + container + " " + spec));
    const unsigned char* p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  }

  keysim::Bench bench_;
  std::string key_;
};

TEST_F(CspRequests, RsaSignatureIsPkcs1LittleEndian) {
  ASSERT_EQ(Run("CSP ADD " + key_ + " a sig rsa 1024 subject=CN=Alice"), "OK");
  const Bytes data = {'a', 'b', 'c'};
  const Bytes digest = Hex(Run("CSP DIGEST * a 8004 616263"));
  ASSERT_EQ(digest.size(), 20u);
  std::string reply = Run("CSP SIGN * a sig 8004 - " + keysim::ToHex(digest));
  ASSERT_EQ(reply.rfind("OK ", 0), 0u) << reply;
  Bytes signature = Hex(reply);
  ASSERT_EQ(signature.size(), 128u);
  std::reverse(signature.begin(), signature.end());
  X509* certificate = Certificate("a", "sig");
  ASSERT_NE(certificate, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(certificate)), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()), 1);
  EVP_MD_CTX_free(ctx);
  X509_free(certificate);
}

TEST_F(CspRequests, Sm2DigestCarriesTheZValueOfTheDefaultIdentifier) {
  ASSERT_EQ(Run("CSP ADD " + key_ + " s sig sm2 256"), "OK");
  const Bytes data = {'a', 'b', 'c'};
  const Bytes digest = Hex(Run("CSP DIGEST * s 800F 616263"));
  const Bytes plain = Hex(Run("CSP DIGEST * - 800F 616263"));
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_NE(digest, plain);
  Bytes value = Hex(Run("CSP SIGN * s 2 800F - " + keysim::ToHex(digest)));
  ASSERT_EQ(value.size(), 64u);
  // r and s back to big-endian, as a DER ECDSA-Sig-Value for OpenSSL.
  std::reverse(value.begin(), value.begin() + 32);
  std::reverse(value.begin() + 32, value.end());
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(value.data(), 32, nullptr), BN_bin2bn(value.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig, &der);
  X509* certificate = Certificate("s", "sig");
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
  EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sm3(), nullptr, key), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, der, static_cast<size_t>(derLength), data.data(), data.size()), 1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  X509_free(certificate);
}

TEST_F(CspRequests, PinsCountOnTheKeyAndThePromptFollowsItsPolicy) {
  ASSERT_EQ(Run("CSP ADD " + key_ + " a sig rsa 1024"), "OK");
  const std::string digest = keysim::ToHex(Hex(Run("CSP DIGEST * a 8004 00")));
  const std::string right = keysim::ToHex(Bytes{'a', '1', 'b', '2', 'c', '3'});
  const std::string wrong = keysim::ToHex(Bytes{'9', '9', '9', '9', '9', '9'});
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 6");
  EXPECT_EQ(Run("CSP SIGN * a sig 8004 " + wrong + " " + digest).substr(0, 27), "ERR csp-error 8010006B PIN ");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 5");
  EXPECT_EQ(Run("CSP SIGN * a sig 8004 " + right + " " + digest).substr(0, 3), "OK ");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 6");
  ASSERT_EQ(Run("CSP PROMPT " + key_ + " cancel"), "OK");
  EXPECT_EQ(Run("CSP SIGN * a sig 8004 - " + digest).substr(0, 22), "ERR csp-error 8010006E");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 6");
  ASSERT_EQ(Run("CSP PROMPT " + key_ + " wrong"), "OK");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Run("CSP SIGN * a sig 8004 - " + digest).substr(0, 22), "ERR csp-error 8010006B");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 0");
  // Blocked: even the right PIN is refused.
  EXPECT_EQ(Run("CSP SIGN * a sig 8004 " + right + " " + digest).substr(0, 22), "ERR csp-error 8010006C");
}

TEST_F(CspRequests, ContainersListOpenFaultAndSurviveTheStateFile) {
  ASSERT_EQ(Run("CSP ADD " + key_ + " one sig rsa 2048 cert=none"), "OK");
  ASSERT_EQ(Run("CSP ADD " + key_ + " two kx sm2 256 serial=009C41"), "OK");
  ASSERT_EQ(Run("CSP BREAK " + key_ + " one params 80090020"), "OK");
  ASSERT_EQ(Run("CSP FAULT " + key_ + " CPSignHash 80090020"), "OK");
  std::vector<std::string> lines;
  EXPECT_EQ(Run("CSP LIST *", &lines), "OK 2");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Run("CSP OPEN * one", &lines), "OK 2");
  EXPECT_EQ(lines[0], "container 80090020 00000000");
  EXPECT_EQ(lines[1].substr(0, 16), "key 2 2400 2048 ");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " -");
  EXPECT_EQ(Run("CSP FAULTS *"), "OK CPSignHash=80090020");
  EXPECT_EQ(Run("CSP OPEN * nothing").substr(0, 22), "ERR csp-error 80090016");
  X509* certificate = Certificate("two", "kx");
  ASSERT_NE(certificate, nullptr);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  unsigned char* der = nullptr;
  const int length = i2d_ASN1_INTEGER(serial, &der);
  EXPECT_EQ(keysim::ToHex(der, static_cast<std::size_t>(length)), "0203009C41");
  OPENSSL_free(der);
  X509_free(certificate);

  const std::string path = testing::TempDir() + "/csp-state.txt";
  std::string error;
  ASSERT_TRUE(keysim::SaveBench(bench_, path, &error)) << error;
  keysim::Bench restored;
  ASSERT_TRUE(keysim::LoadBench(&restored, path, &error)) << error;
  std::vector<std::string> words = {"CSP", "OPEN", "*", "two"}, extra;
  EXPECT_EQ(keysim::csp::HandleCspRequest(restored, words, &extra), "OK 2");
  Run("CSP OPEN * two", &lines);
  EXPECT_EQ(extra, lines);
  std::remove(path.c_str());
  ASSERT_EQ(Run("CSP REMOVE " + key_ + " one"), "OK");
  EXPECT_EQ(Run("CSP LIST *", &lines), "OK 1");
  // Without a plugged key the CSP sees no card.
  bench_.Unplug(key_);
  EXPECT_EQ(Run("CSP LIST *").substr(0, 22), "ERR csp-error 8010000C");
}

TEST_F(CspRequests, NewContainersGetKeysAfterThePin) {
  const std::string right = keysim::ToHex(Bytes{'a', '1', 'b', '2', 'c', '3'});
  const std::string wrong = keysim::ToHex(Bytes{'1', '1', '1', '1', '1', '1'});
  ASSERT_EQ(Run("CSP CREATE * fresh"), "OK");
  EXPECT_EQ(Run("CSP CREATE * fresh").substr(0, 22), "ERR csp-error 8009000F");
  EXPECT_EQ(Run("CSP GENKEY * fresh sig rsa 2048 " + wrong).substr(0, 22), "ERR csp-error 8010006B");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 5");
  ASSERT_EQ(Run("CSP PROMPT " + key_ + " cancel"), "OK");
  EXPECT_EQ(Run("CSP GENKEY * fresh kx sm2 256 -").substr(0, 22), "ERR csp-error 8010006E");
  std::vector<std::string> lines;
  EXPECT_EQ(Run("CSP OPEN * fresh", &lines), "OK 1");  // still no key
  EXPECT_EQ(Run("CSP GENKEY * fresh sig rsa 1000 " + right).substr(0, 22), "ERR csp-error 80090009");
  ASSERT_EQ(Run("CSP GENKEY * fresh sig rsa 2048 " + right), "OK");
  EXPECT_EQ(Run("CSP TRIES " + key_), "OK 6");
  ASSERT_EQ(Run("CSP PROMPT " + key_ + " right"), "OK");
  ASSERT_EQ(Run("CSP GENKEY * fresh kx sm2 256 -"), "OK");
  EXPECT_EQ(Run("CSP OPEN * fresh", &lines), "OK 3");
  EXPECT_EQ(lines[1].substr(0, 16), "key 2 2400 2048 ");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " -");  // no certificate yet
  EXPECT_EQ(lines[2].substr(0, 14), "key 1 BE00 256");
  const std::string digest = keysim::ToHex(Hex(Run("CSP DIGEST * fresh 800C 00")));
  EXPECT_EQ(Run("CSP SIGN * fresh sig 800C - " + digest).substr(0, 3), "OK ");
}

}  // namespace
