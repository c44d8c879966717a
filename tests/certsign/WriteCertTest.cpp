// WriteParam's body on the fake CSP: what may reach CryptSetKeyParam, which
// reads the certificate's length from its own DER header.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DerOracle.h"
#include "FakeCsp.h"
#include "certsign/der/Base64.h"
#include "certsign/der/DerPrimitives.h"
#include "certsign/install/ImportCert.h"

using fakecsp::Bytes;
using fakecsp::FakeContainer;

namespace {

constexpr std::uint32_t kSig = certsign::kAtSignature;
constexpr std::uint32_t kFakeRefusal = 0x80090009;  // what the fake's setKeyParam answers

std::string Base64(const Bytes& data) {
  std::string text(der::Base64EncodedCapacity(data.size()), '\0');
  std::size_t length = 0;
  EXPECT_TRUE(der::Base64Encode(data.data(), data.size(), text.data(), text.size(), &length));
  text.resize(length);
  return text;
}

Bytes Wrap(unsigned char tag, const Bytes& content) {
  Bytes out(content.size() + 8);
  const unsigned char none = 0;
  const int n = der::DerWrap(tag, content.empty() ? &none : content.data(), static_cast<int>(content.size()),
                             out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return out;
}

// A certificates-only PKCS#7 whose outer lengths are right for what the
// certificates field holds, however cut that is.
Bytes Pkcs7Around(const Bytes& certificates) {
  Bytes signedData = deroracle::FromHex("0201013100300b06092a864886f70d010701");
  const Bytes field = Wrap(0xA0, certificates);
  signedData.insert(signedData.end(), field.begin(), field.end());
  Bytes contentInfo = deroracle::FromHex("06092a864886f70d010702");
  const Bytes content = Wrap(0xA0, Wrap(0x30, signedData));
  contentInfo.insert(contentInfo.end(), content.begin(), content.end());
  return Wrap(0x30, contentInfo);
}

struct WriteCase {
  const char* name;
  std::string text;
  int keyType, certKind;
  bool reachesCsp;
};

TEST(WriteCert, OnlyAWholeFirstElementReachesTheCsp) {
  const Bytes rsa = deroracle::MakeCertificate(deroracle::KeyKind::Rsa1024, "R").der;
  const Bytes sm2 = deroracle::MakeCertificate(deroracle::KeyKind::Sm2, "S").der;
  const Bytes rsaCut(rsa.begin(), rsa.end() - 1), sm2Cut(sm2.begin(), sm2.begin() + 100);
  const Bytes p7 = deroracle::MakeCertsOnlyPkcs7({rsa});
  const std::vector<WriteCase> cases = {
      {"RSA certificate", Base64(rsa), 1, 3, true},
      {"RSA certificate in a PKCS#7", Base64(p7), 0, 3, true},
      {"SM2 certificate", Base64(sm2), 2, 1, true},
      {"a PKCS#7 for key type 2 goes unchanged", Base64(p7), 2, 1, true},
      {"header claiming 65535 bytes in 4", "MIL//w==", 1, 3, false},
      {"the same for key type 2", "MIL//w==", 2, 1, false},
      {"indefinite length", "MIA=", 2, 1, false},
      {"indefinite length, key type 0", "MIAAAA==", 0, 3, false},
      {"RSA certificate one byte short", Base64(rsaCut), 1, 3, false},
      {"SM2 certificate cut at 100 bytes", Base64(sm2Cut), 2, 2, false},
      {"PKCS#7 cut inside its first certificate", Base64(Pkcs7Around(Bytes(rsa.begin(), rsa.begin() + 200))), 1, 3,
       false},
      {"not a SEQUENCE", Base64(deroracle::FromHex("020101")), 2, 1, false},
      {"a lone tag byte", Base64(deroracle::FromHex("30")), 2, 1, false},
      {"not Base64", "MIL", 1, 3, false},
  };
  for (const WriteCase& c : cases) {
    fakecsp::FakeCsp csp;
    csp.containers = {FakeContainer{"rsa", {{kSig, fakecsp::MakeRsaKey(1024, 0x2400, false)}}, 0},
                      FakeContainer{"sm2", {{kSig, fakecsp::MakeSm2Key(0x3E00, false)},
                                            {certsign::kAtKeyExchange, fakecsp::MakeSm2Key(0xBE00, false)}}, 0}};
    const std::uint32_t result = certsign::WriteCertWith(csp.Api(), c.keyType, c.certKind, c.text.data(), c.text.size());
    EXPECT_EQ(result, c.reachesCsp ? kFakeRefusal : certsign::kCertificateWriteFailed) << c.name;
    EXPECT_EQ(std::count(csp.calls.begin(), csp.calls.end(), "setKeyParam"), c.reachesCsp ? 1 : 0) << c.name;
    EXPECT_EQ(csp.open, 0) << c.name;
  }
}

}  // namespace
