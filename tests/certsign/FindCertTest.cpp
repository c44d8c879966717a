// KFindCert's rules on the fake CSP.
#include <gtest/gtest.h>

#include "FakeCsp.h"
#include "certsign/search/FindCert.h"

using fakecsp::FakeContainer;
using fakecsp::MakeRsaKey;
using fakecsp::MakeSm2Key;

namespace {

constexpr std::uint32_t kSig = certsign::kAtSignature, kKx = certsign::kAtKeyExchange;

struct FindCase {
  const char* name;
  std::vector<FakeContainer> containers;
  int keyKind, certKind;
  std::uint32_t expected;
  std::string container;
  std::uint32_t spec;
};

TEST(FindCert, Table) {
  const std::vector<FindCase> cases = {
      {"second RSA container holds the certificate",
       {{"first", {{kSig, MakeRsaKey(1024, 0x2400, false)}}, 0}, {"second", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}},
       0, 3, 0, "second", kSig},
      {"key kind 1 finds a 1024-bit key", {{"small", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}}, 1, 3, 0, "small", kSig},
      {"kind 3 falls back to the exchange key", {{"kx", {{kKx, MakeRsaKey(1024, 0xA400, true)}}, 0}}, 0, 3, 0, "kx", kKx},
      {"kind 1 never falls back", {{"kx", {{kKx, MakeSm2Key(0xBE00, true)}}, 0}}, 2, 1, 3014, "", 0},
      {"kind 2 takes the exchange key", {{"kx", {{kKx, MakeSm2Key(0xBE00, true)}}, 0}}, 2, 2, 0, "kx", kKx},
      {"SM2 is not RSA", {{"sm2", {{kSig, MakeSm2Key(0x3E00, true)}}, 0}}, 0, 3, 3014, "", 0},
      {"no container", {}, 0, 3, 3014, "", 0},
      {"unreadable parameters stop the search",
       {{"a", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0x80090020}, {"b", {{kSig, MakeRsaKey(1024, 0x2400, true)}}, 0}},
       0, 3, 0x80090020, "", 0},
  };
  for (const FindCase& c : cases) {
    fakecsp::FakeCsp csp;
    csp.containers = c.containers;
    char name[certsign::kContainerNameCapacity] = {};
    std::uint32_t spec = 0, length = 4096;
    unsigned char certificate[4096];
    EXPECT_EQ(certsign::FindCertWith(csp.Api(), c.keyKind, c.certKind, name, &spec, certificate, &length), c.expected)
        << c.name;
    EXPECT_EQ(csp.open, 0) << c.name;
    if (c.expected != 0) continue;
    EXPECT_EQ(std::string(name), c.container) << c.name;
    EXPECT_EQ(spec, c.spec) << c.name;
    for (const FakeContainer& container : csp.containers)
      if (container.name == c.container) {
        const auto& expected = container.keys.at(c.spec).certificate;
        EXPECT_EQ(fakecsp::Bytes(certificate, certificate + length), expected) << c.name;
      }
  }
}

}  // namespace
