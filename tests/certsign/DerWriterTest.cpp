// The writers against hand-computed DER and OpenSSL's own parser.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/ecdsa.h>
#include <openssl/bn.h>

#include <vector>

#include "DerOracle.h"
#include "certsign/der/DerPrimitives.h"

using deroracle::Bytes;
using deroracle::FromHex;
using deroracle::ToHex;

namespace {

Bytes Wrap(unsigned char tag, const Bytes& content, int capacity) {
  Bytes out(static_cast<std::size_t>(capacity > 0 ? capacity : 1));
  const unsigned char none = 0;  // empty content still has an address
  const int n = der::DerWrap(tag, content.empty() ? &none : content.data(), static_cast<int>(content.size()),
                             out.data(), capacity);
  if (n < 0) return Bytes{static_cast<unsigned char>(-n >> 8), static_cast<unsigned char>(-n)};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct WrapCase {
  unsigned char tag;
  std::size_t contentLength;
  std::string header;  // expected bytes in front of the content
};

TEST(DerWrap, LengthFieldsAsDerWritesThem) {
  const WrapCase cases[] = {
      {0x30, 0, "3000"},          {0x30, 127, "307f"},         {0x30, 128, "308180"},
      {0x31, 255, "3181ff"},      {0x30, 256, "30820100"},     {0x30, 300, "3082012c"},
      {0x02, 1, "0201"},          {0x0C, 5, "0c05"},           {0xA0, 65535, "a082ffff"},
      {0x30, 65536, "3083010000"}, {0x03, 64, "034100"},       {0x03, 127, "03818000"},
  };
  for (const WrapCase& c : cases) {
    Bytes content(c.contentLength);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 7 + 1);
    const Bytes out = Wrap(c.tag, content, static_cast<int>(c.contentLength + 8));
    const Bytes header = FromHex(c.header);
    ASSERT_EQ(out.size(), header.size() + content.size()) << c.header;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(header.size())), header);
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(header.size()), out.end()), content) << c.header;
  }
}

TEST(DerWrap, OpenSslParsesWhatItWrites) {
  for (std::size_t length : {0u, 1u, 127u, 128u, 200u, 255u, 256u, 1000u, 70000u}) {
    Bytes content(length, 0x5A);
    const Bytes out = Wrap(0x04, content, static_cast<int>(length + 8));
    const unsigned char* p = out.data();
    ASN1_OCTET_STRING* parsed = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(out.size()));
    ASSERT_NE(parsed, nullptr) << length;
    EXPECT_EQ(static_cast<std::size_t>(ASN1_STRING_length(parsed)), length);
    EXPECT_EQ(p, out.data() + out.size());
    ASN1_OCTET_STRING_free(parsed);
  }
}

TEST(DerWrap, RefusesMissingInputsEmptyIntegersAndSmallBuffers) {
  unsigned char out[300];
  const unsigned char content[200] = {1};
  EXPECT_EQ(der::DerWrap(0x30, nullptr, 3, out, sizeof out), der::kMissing);
  EXPECT_EQ(der::DerWrap(0x30, content, 3, nullptr, 100), der::kMissing);
  EXPECT_EQ(der::DerWrap(0x02, content, 0, out, sizeof out), der::kMissing);
  EXPECT_EQ(der::DerWrap(0x30, content, -1, out, sizeof out), der::kMissing);
  // At least content + 4 (+ 5 for a BIT STRING), even where fewer would do.
  EXPECT_EQ(der::DerWrap(0x30, content, 10, out, 13), der::kTooSmall);
  EXPECT_EQ(der::DerWrap(0x30, content, 10, out, 14), 12);
  EXPECT_EQ(der::DerWrap(0x03, content, 10, out, 14), der::kTooSmall);
  EXPECT_EQ(der::DerWrap(0x03, content, 10, out, 15), 13);
  EXPECT_EQ(der::DerWrap(0x30, content, 200, out, 203), der::kTooSmall);
}

TEST(DerWrap, WrapsContentAlreadyInTheOutputBuffer) {
  unsigned char buffer[400];
  for (int i = 0; i < 300; ++i) buffer[i] = static_cast<unsigned char>(i);
  const Bytes expected(buffer, buffer + 300);
  ASSERT_EQ(der::DerWrap(0x30, buffer, 300, buffer, sizeof buffer), 304);
  EXPECT_EQ(ToHex(Bytes(buffer, buffer + 4)), "3082012c");
  EXPECT_EQ(Bytes(buffer + 4, buffer + 304), expected);
}

TEST(DerFromHex, DecodesTemplatesAndChecksCapacity) {
  unsigned char out[64];
  ASSERT_EQ(der::DerFromHex("0203010001", out, sizeof out), 5);
  EXPECT_EQ(ToHex(Bytes(out, out + 5)), "0203010001");
  ASSERT_EQ(der::DerFromHex("300d06092a864886f70d0101050500", out, 15), 15);
  EXPECT_EQ(ToHex(Bytes(out, out + 15)), "300d06092a864886f70d0101050500");
  EXPECT_EQ(der::DerFromHex("300d06092a864886f70d0101050500", out, 14), der::kTooSmall);
  EXPECT_EQ(der::DerFromHex("", out, 0), 0);
  EXPECT_EQ(der::DerFromHex(nullptr, out, 10), der::kMissing);
  EXPECT_EQ(der::DerFromHex("00", nullptr, 10), der::kMissing);
  EXPECT_LT(der::DerFromHex("0g", out, 10), 0);
}

// OpenSSL's own encoding of the pair, from the same big-endian numbers.
Bytes OpenSslSm2Der(const Bytes& r, const Bytes& s) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

struct Sm2Case {
  std::string r, s;    // big-endian, as the signing code hands them over
  std::string prefix;  // SEQUENCE header and the r INTEGER header
};

TEST(Sm2SigToDer, MinimalIntegersAsOpenSslEncodesThem) {
  const std::string tail(62, '3');  // 31 more bytes
  const Sm2Case cases[] = {
      {"80" + tail, "12" + tail, "3045022100"},
      {"12" + tail, "12" + tail, "30440220"},
      {"ff" + tail, "ff" + tail, "3046022100"},
      // One leading zero byte goes; two go, and s >= 2^255 keeps its sign byte.
      {"0012" + tail.substr(2), "12" + tail, "3043021f12"},
      {"00007f" + tail.substr(4), "9a" + tail, "3043021e7f"},
      // A zero byte that is the sign byte stays.
      {"0085" + tail.substr(2), "12" + tail, "30440220008533"},
      {"0012" + tail.substr(2), "0000" + tail.substr(2), "3041021f12"},
      // r = 0, a 31-byte r, and no r at all.
      {std::string(64, '0'), "12" + tail, "3025020100"},
      {"90" + tail.substr(2), "12" + tail, "304402200090"},
      {"", "12" + tail, "3025020100"},
  };
  for (const Sm2Case& c : cases) {
    const Bytes r = FromHex(c.r), s = FromHex(c.s);
    unsigned char out[der::kSm2SignatureDerCapacity];
    const unsigned char none = 0;
    const int n = der::Sm2SigToDer(r.empty() ? &none : r.data(), static_cast<int>(r.size()), s.data(),
                                   static_cast<int>(s.size()), out);
    ASSERT_GT(n, 0) << c.r;
    ASSERT_LE(n, der::kSm2SignatureDerCapacity);
    const Bytes produced(out, out + n);
    EXPECT_EQ(ToHex(produced).substr(0, c.prefix.size()), c.prefix) << c.r;
    EXPECT_EQ(produced, OpenSslSm2Der(r, s)) << c.r << " " << c.s;
  }
  unsigned char out[der::kSm2SignatureDerCapacity];
  Bytes tooLong(33, 0x01);
  EXPECT_LT(der::Sm2SigToDer(tooLong.data(), 33, tooLong.data(), 32, out), 0);
  EXPECT_EQ(der::Sm2SigToDer(nullptr, 32, tooLong.data(), 32, out), der::kMissing);
}

}  // namespace
