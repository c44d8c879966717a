// The readers on OpenSSL's certificates and PKCS#7, and on every truncation
// and corruption of them (ASan reports any read past the input).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "DerOracle.h"
#include "certsign/der/DerPrimitives.h"

using deroracle::Bytes;
using deroracle::FromHex;
using deroracle::KeyKind;

namespace {

// An exact-size heap copy, so that ASan sees the end of the input.
std::unique_ptr<unsigned char[]> Exact(const Bytes& bytes, std::size_t length) {
  auto copy = std::make_unique<unsigned char[]>(length ? length : 1);
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(length), copy.get());
  return copy;
}

struct HeaderCase {
  std::string element;
  int content;  // -1: refused
  int header;
};

TEST(DerHeader, LengthFormsSignBytesAndBounds) {
  const HeaderCase cases[] = {
      {"0281810" "0c3" + std::string(254, '1'), 128, 4},  // 02 81 81 00 C3 ...: the sign byte is header
      {"020200" "7f", 2, 2},                               // 00 before a low byte stays content
      {"0201" "00", 1, 2},
      {"3003" "010203", 3, 2},
      {"308180" + std::string(256, 'a'), 128, 3},
      {"30820100" + std::string(512, 'b'), 256, 4},
      {"3080", 0, 2},
      {"3004" "0102", -1, 0},      // content past the end
      {"3082", -1, 0},              // length bytes past the end
      {"308201", -1, 0},
      {"30", -1, 0},                // no length byte
      {"30850100000000", -1, 0},    // more length bytes than any input needs
      {"3090" + std::string(288, '0'), -1, 0},  // no DER length form
      {"3084ffffffff00", -1, 0},
  };
  for (const HeaderCase& c : cases) {
    const Bytes bytes = FromHex(c.element);
    auto input = Exact(bytes, bytes.size());
    int header = -5;
    EXPECT_EQ(der::DerHeader(input.get(), input.get() + bytes.size(), &header), c.content) << c.element.substr(0, 12);
    if (c.content >= 0) {
      EXPECT_EQ(header, c.header) << c.element.substr(0, 12);
    }
  }
}

TEST(DerStep, EntersConstructedAndSkipsPrimitive) {
  // SEQUENCE { INTEGER 5, OCTET STRING 'ab', SEQUENCE { NULL } }
  const Bytes bytes = FromHex("300b020105040261623002050000");
  const unsigned char* b = bytes.data();
  const unsigned char* end = b + bytes.size() - 1;  // the trailing 00 is outside
  EXPECT_EQ(der::DerStep(b, end, 1), b + 2);
  EXPECT_EQ(der::DerStep(b, end, 2), b + 5);
  EXPECT_EQ(der::DerStep(b, end, 3), b + 9);
  EXPECT_EQ(der::DerStep(b, end, 4), b + 11);
  EXPECT_EQ(der::DerStep(b, end, 5), b + 13);
  EXPECT_EQ(der::DerStep(b, end, 6), nullptr);  // past the end
  EXPECT_EQ(der::DerStep(b, end, 0), b);
}

TEST(CertPublicKey, ReadsRsaModulusAndSm2Point) {
  for (KeyKind kind : {KeyKind::Rsa1024, KeyKind::Rsa2048, KeyKind::Sm2}) {
    const auto made = deroracle::MakeCertificate(kind, "Alice");
    unsigned char key[512];
    std::size_t length = 0;
    auto input = Exact(made.der, made.der.size());
    ASSERT_TRUE(der::CertPublicKey(input.get(), made.der.size(), key, sizeof key, &length));
    EXPECT_EQ(Bytes(key, key + length), made.publicKey);
    const std::size_t expected = kind == KeyKind::Rsa1024 ? 128 : kind == KeyKind::Rsa2048 ? 256 : 64;
    EXPECT_EQ(length, expected);
    EXPECT_FALSE(der::CertPublicKey(input.get(), made.der.size(), key, expected - 1, &length));
  }
}

TEST(P7FirstCert, BareCertificateUnchangedAndFirstOfPkcs7) {
  const auto first = deroracle::MakeCertificate(KeyKind::Rsa1024, "First");
  const auto second = deroracle::MakeCertificate(KeyKind::Sm2, "Second");
  std::size_t length = 0;
  EXPECT_EQ(der::P7FirstCert(first.der.data(), first.der.size(), &length), first.der.data());
  EXPECT_EQ(length, first.der.size());

  const Bytes p7 = deroracle::MakeCertsOnlyPkcs7({first.der, second.der});
  auto input = Exact(p7, p7.size());
  const unsigned char* cert = der::P7FirstCert(input.get(), p7.size(), &length);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(length, first.der.size() + second.der.size());
  EXPECT_TRUE(std::equal(first.der.begin(), first.der.end(), cert));
}

// Every prefix of a certificate and of a PKCS#7, and single-byte
// corruptions: the readers may fail, never read outside.
TEST(DerReaders, TruncatedAndCorruptedInputStaysInBounds) {
  const auto cert = deroracle::MakeCertificate(KeyKind::Rsa1024, "Hostile");
  const Bytes p7 = deroracle::MakeCertsOnlyPkcs7({cert.der});
  unsigned char key[512];
  std::size_t length = 0;
  for (const Bytes* sample : {&cert.der, &p7}) {
    for (std::size_t cut = 0; cut < sample->size(); ++cut) {
      auto input = Exact(*sample, cut);
      if (sample == &cert.der) {
        EXPECT_FALSE(der::CertPublicKey(input.get(), cut, key, sizeof key, &length)) << cut;
      }
      const unsigned char* first = der::P7FirstCert(input.get(), cut, &length);
      if (first) {
        EXPECT_LE(first + length, input.get() + cut);
      }
    }
  }
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes corrupted = round % 2 ? cert.der : p7;
    corrupted[random() % corrupted.size()] = static_cast<unsigned char>(random());
    corrupted[random() % 8] = static_cast<unsigned char>(random());
    auto input = Exact(corrupted, corrupted.size());
    der::CertPublicKey(input.get(), corrupted.size(), key, sizeof key, &length);
    const unsigned char* first = der::P7FirstCert(input.get(), corrupted.size(), &length);
    if (first) {
      EXPECT_LE(first + length, input.get() + corrupted.size());
    }
    const unsigned char* end = input.get() + corrupted.size();
    for (int count = 1; count < 12; ++count) {
      const unsigned char* p = der::DerStep(input.get(), end, count);
      if (p) {
        EXPECT_LE(p, end);
      }
    }
  }
}

}  // namespace
