// Certificates handed over as Base64 text, decoded as the store search does
// and compared with OpenSSL's own reading of the same certificate.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "envcheck/stores/CertText.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kPem = FileText(ENVCHECK_CA_DIR "/cfca-oca1.pem");

// OpenSSL's DER of the PEM file: the oracle.
Bytes OracleDer(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (x == nullptr) return {};
  unsigned char* der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  X509_free(x);
  return bytes;
}

// The PEM body as one line, the way the library carries its CA texts.
std::string OneLine(const std::string& pem) {
  std::string line;
  std::istringstream in(pem);
  for (std::string part; std::getline(in, part);)
    if (part.rfind("-----", 0) != 0) line += part;
  return line;
}

Bytes Decode(const std::string& text, std::size_t length, std::size_t capacity = 8192) {
  Bytes der(capacity);
  std::size_t written = 0;
  if (!envcheck::CertTextToDer(text.data(), length, der.data(), der.size(), &written)) return {};
  der.resize(written);
  return der;
}

TEST(CertTextToDer, EveryFormTheTextComesInGivesOpenSslsDer) {
  const Bytes expected = OracleDer(kPem);
  ASSERT_EQ(expected.size(), 903u);
  std::string crlf;
  for (char c : kPem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string line = OneLine(kPem);
  struct Case {
    const char* name;
    std::string text;
    std::size_t length;
  };
  const Case cases[] = {
      {"one line", line, line.size()},
      {"one line and its zero", line, line.size() + 1},
      {"PEM armour", kPem, kPem.size()},
      {"PEM with CR LF", crlf, crlf.size()},
      {"one line and trailing line breaks", line + "\r\n\r\n\r\n", line.size() + 6},
      {"a length past the zero stops at it", line + std::string(1, '\0') + "AAAA", line.size() + 5},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, c.length), expected) << c.name;
}

TEST(CertTextToDer, ReadsNoMoreThanItsLimit) {
  // The text's last four characters lie past the 8191st: the decoding ends
  // one group early.
  const std::string line = OneLine(kPem);
  ASSERT_EQ(line.size(), 1204u);
  const std::string padded = std::string(8191 - 1200, ' ') + line;
  const Bytes cut = Decode(padded, padded.size());
  const Bytes whole = OracleDer(kPem);
  ASSERT_EQ(cut.size(), 900u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
}

TEST(CertTextToDer, RefusesWhatDoesNotDecodeOrFit) {
  const std::string line = OneLine(kPem);
  struct Case {
    const char* name;
    std::string text;
    std::size_t capacity;
  };
  const Case cases[] = {
      {"empty", "", 8192},
      {"nothing of the alphabet", "!!!! **** ....", 8192},
      {"a group cut short", "MIID", 2},
      {"buffer one group too small", line, 900},
  };
  for (const Case& c : cases) {
    Bytes der(c.capacity + 16, 0xEE);
    std::size_t written = 99;
    EXPECT_FALSE(envcheck::CertTextToDer(c.text.data(), c.text.size(), der.data(), c.capacity, &written)) << c.name;
    EXPECT_EQ(written, 0u) << c.name;
    // Nothing beyond the capacity was written.
    for (std::size_t i = c.capacity; i < der.size(); ++i) ASSERT_EQ(der[i], 0xEE) << c.name;
  }
}

}  // namespace
