// The stand-in CSP's key generation through CryptoAPI, as enrolment uses
// it: new containers, key pairs made on keysimd's key behind the PIN, and
// public-key blobs whose numbers match the key's own.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CspBench.h"

namespace {

constexpr char kCsp[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";
using Bytes = std::vector<unsigned char>;

class CspKeyGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.OpenForTest());
    key_ = bench_.AddKey();
    ASSERT_FALSE(key_.empty());
    ASSERT_EQ(OpenCspHandles(), 0);
  }
  void TearDown() override { EXPECT_EQ(OpenCspHandles(), 0); }

  // The public key keysimd reports for the container's key of this spec.
  Bytes PublicKey(const std::string& container, int spec) {
    std::vector<std::string> lines;
    bench_.Csp("OPEN " + key_ + " " + container, &lines);
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string kind, algorithm, bits, publicKey;
      int keySpec = 0;
      in >> kind >> keySpec >> algorithm >> bits >> publicKey;
      if (kind != "key" || keySpec != spec) continue;
      Bytes bytes;
      for (std::size_t i = 0; i + 1 < publicKey.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(publicKey.substr(i, 2), nullptr, 16)));
      return bytes;
    }
    return {};
  }

  // Generates in a new container; 0 or the last error. The blob goes to *blob.
  DWORD Generate(const std::string& container, ALG_ID algorithm, DWORD flags, DWORD spec, const char* pin,
                 Bytes* blob) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, container.c_str(), kCsp, PROV_RSA_FULL, CRYPT_NEWKEYSET))
      return GetLastError();
    DWORD error = 0;
    HCRYPTKEY key = 0;
    if (pin && !CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(pin), 0)) {
      error = GetLastError();
    } else if (!CryptGenKey(provider, algorithm, flags, &key)) {
      error = GetLastError();
    } else {
      CryptDestroyKey(key);
      key = 0;
      DWORD length = 0;
      if (!CryptGetUserKey(provider, spec, &key) || !CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &length)) {
        error = GetLastError();
      } else {
        blob->resize(length);
        if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob->data(), &length)) error = GetLastError();
      }
      if (key) CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    return error;
  }

  CspBench bench_;
  std::string key_;
};

TEST_F(CspKeyGeneration, RsaModulusLittleEndianAtOffset20) {
  for (DWORD bits : {1024u, 2048u}) {
    const std::string name = "rsa" + std::to_string(bits);
    Bytes blob;
    ASSERT_EQ(Generate(name, CALG_RSA_SIGN, bits << 16, AT_SIGNATURE, "a1b2c3", &blob), 0u) << bits;
    ASSERT_EQ(blob.size(), 20 + bits / 8);
    Bytes modulus(blob.begin() + 20, blob.end());
    std::reverse(modulus.begin(), modulus.end());
    EXPECT_EQ(modulus, PublicKey(name, AT_SIGNATURE)) << bits;
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(&blob[16]), 65537u);
  }
}

TEST_F(CspKeyGeneration, Sm2PointLittleEndianAt12And76) {
  for (const auto& [algorithm, spec] : {std::pair<ALG_ID, DWORD>{0x3E00, AT_SIGNATURE}, {0xBE00, AT_KEYEXCHANGE}}) {
    const std::string name = "sm2_" + std::to_string(spec);
    Bytes blob;
    ASSERT_EQ(Generate(name, algorithm, 0x01000000, spec, nullptr, &blob), 0u);
    ASSERT_GE(blob.size(), 108u);
    Bytes x(blob.begin() + 12, blob.begin() + 44), y(blob.begin() + 76, blob.begin() + 108);
    std::reverse(x.begin(), x.end());
    std::reverse(y.begin(), y.end());
    Bytes point = x;
    point.insert(point.end(), y.begin(), y.end());
    EXPECT_EQ(point, PublicKey(name, static_cast<int>(spec)));
  }
}

// The maker's CSP makes an SM2 pair only with this flag, which enrolment sets.
TEST_F(CspKeyGeneration, Sm2WithoutItsFlagIsRefused) {
  Bytes blob;
  EXPECT_EQ(Generate("sm2_plain", 0x3E00, 0, AT_SIGNATURE, nullptr, &blob), static_cast<DWORD>(NTE_BAD_FLAGS));
  EXPECT_EQ(Generate("sm2_keyx_plain", 0xBE00, 0, AT_KEYEXCHANGE, nullptr, &blob), static_cast<DWORD>(NTE_BAD_FLAGS));
}

TEST_F(CspKeyGeneration, PinPolicyGuardsGenerationAndContainersStayUnique) {
  Bytes blob;
  const int tries = bench_.TriesLeft(key_);
  EXPECT_EQ(Generate("wrong", CALG_RSA_SIGN, 1024u << 16, AT_SIGNATURE, "999999", &blob), 0x8010006Bu);
  EXPECT_EQ(bench_.TriesLeft(key_), tries - 1);
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " cancel"), "");
  EXPECT_EQ(Generate("cancelled", CALG_RSA_SIGN, 1024u << 16, AT_SIGNATURE, nullptr, &blob), 0x8010006Eu);
  // The containers stay, without a key.
  std::vector<std::string> names;
  bench_.Csp("LIST " + key_, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"wrong", "cancelled"}));
  EXPECT_EQ(Generate("wrong", CALG_RSA_SIGN, 1024u << 16, AT_SIGNATURE, nullptr, &blob), static_cast<DWORD>(NTE_EXISTS));
}

// An SM2 request is signed only after the SM3 value went out and came back
// unchanged, so enrolment's SM2 tests fail should it skip the round trip.
TEST_F(CspKeyGeneration, Sm2RequestSignatureNeedsItsHashValueHandedBack) {
  enum class HandBack { kNone, kSame, kChanged };
  const struct {
    HandBack handBack;
    DWORD expected;
  } cases[] = {{HandBack::kNone, static_cast<DWORD>(NTE_BAD_HASH_STATE)},
               {HandBack::kChanged, static_cast<DWORD>(NTE_BAD_HASH_STATE)},
               {HandBack::kSame, 0}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(index);
    const std::string name = "sm2_request_" + std::to_string(index++);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, name.c_str(), kCsp, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    HCRYPTKEY key = 0;
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptGenKey(provider, 0x3E00, 0x01000000, &key));
    CryptDestroyKey(key);
    const BYTE info[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    ASSERT_TRUE(CryptCreateHash(provider, 0x800F, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, info, sizeof info, 0));
    if (c.handBack != HandBack::kNone) {
      BYTE value[256];
      DWORD length = sizeof value;
      ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
      ASSERT_EQ(length, 32u);
      if (c.handBack == HandBack::kChanged) value[0] ^= 1;
      ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, value, 0));
    }
    BYTE signature[64];
    DWORD length = sizeof signature;
    const DWORD error = CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature, &length) ? 0 : GetLastError();
    EXPECT_EQ(error, c.expected);
    if (!error) {
      EXPECT_EQ(length, 64u);
    }
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
  }
}

}  // namespace
