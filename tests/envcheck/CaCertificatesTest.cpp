// The CA certificates the library carries: each decodes to the certificate
// its fingerprint names, read by OpenSSL, and the test build's second one
// says that it is a stand-in.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "envcheck/stores/CaCertificates.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Decode(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  Bytes der(static_cast<std::size_t>(length) / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(text), length);
  if (n < 0) return {};
  int pad = 0;
  for (int i = length - 1; i >= 0 && text[i] == '='; --i) ++pad;
  der.resize(static_cast<std::size_t>(n - pad));
  return der;
}

std::string Sha1Hex(const Bytes& der) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der.data(), der.size(), digest);
  std::string hex;
  char pair[4];
  for (unsigned char b : digest) {
    std::snprintf(pair, sizeof pair, "%s%02X", hex.empty() ? "" : ":", b);
    hex += pair;
  }
  return hex;
}

std::string Name(const X509_NAME* name) {
  char text[256] = {};
  X509_NAME_oneline(name, text, sizeof text);
  return text;
}

TEST(CaCertificates, TheRealOnesByFingerprintAndStore) {
  struct Case {
    std::size_t index;
    const char* sha1;
    const char* store;
    std::size_t derSize;
  };
  const Case cases[] = {{0, "35:7A:E7:44:83:7A:CF:BB:B2:79:0A:27:27:CE:20:A9:B8:8A:F0:3B", "CA", 903},
                        {2, "D3:FB:FA:A8:A6:7F:C9:A2:EA:DB:F8:6A:EB:5D:07:A9:D6:AF:32:2E", "ROOT", 803}};
  for (const Case& c : cases) {
    const envcheck::CaCertificate& ca = envcheck::kCaCertificates[c.index];
    const Bytes der = Decode(ca.text);
    EXPECT_EQ(der.size(), c.derSize);
    EXPECT_EQ(Sha1Hex(der), c.sha1);
    EXPECT_STREQ(ca.store, c.store);
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    X509_free(x);
  }
}

TEST(CaCertificates, TheSecondIsTheBanksOrAStandInThatSaysSo) {
  const envcheck::CaCertificate& ca = envcheck::kCaCertificates[1];
  EXPECT_STREQ(ca.store, "CA");
  const Bytes der = Decode(ca.text);
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);
  const std::string subject = Name(X509_get_subject_name(x));
  if (envcheck::kCaCertificate2IsStandIn) {
    EXPECT_NE(subject.find("stand-in"), std::string::npos) << subject;
    // Issued by the test rig's CA, never by CFCA.
    EXPECT_EQ(Name(X509_get_issuer_name(x)).find("CFCA"), std::string::npos);
  } else {
    EXPECT_EQ(Sha1Hex(der), "79:14:C2:23:30:B9:10:23:45:5B:6F:79:FA:6B:57:24:F7:00:2F:6F");
  }
  X509_free(x);
}

}  // namespace
