// Key generation and the signed request on the fake CSP: what the CSP
// reports is checked before it is used, and OpenSSL verifies what is built.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <string>

#include "FakeCsp.h"
#include "certsign/request/KeyRequest.h"

using fakecsp::Bytes;
using fakecsp::FakeCsp;

namespace {

struct Generated {
  std::uint32_t result = 0;
  Bytes request;
  EVP_PKEY* key = nullptr;  // the fake's new key pair, owned by the fake
};

// cspHash 0x800F asks for an SM2 signing pair, any other for RSA.
Generated Generate(FakeCsp& csp, int bits, std::uint32_t cspHash) {
  Generated out;
  out.request.resize(certsign::kRequestCapacity);
  std::uint32_t length = certsign::kRequestCapacity;
  const char* subject = cspHash == 0x800F ? "CN=GM" : "CN=GR";
  const std::string container = "c" + std::to_string(csp.containers.size());
  out.result = cspHash == 0x800F
                   ? certsign::GenSm2RequestWith(csp.Api(), 1, container.c_str(), subject, 5, out.request.data(), &length)
                   : certsign::GenRsaRequestWith(csp.Api(), container.c_str(), bits, cspHash, subject, 5,
                                                 out.request.data(), &length);
  EXPECT_EQ(csp.open, 0) << "handles left open";
  out.request.resize(out.result == 0 ? length : 0);
  if (!csp.containers.empty() && !csp.containers.back().keys.empty())
    out.key = csp.containers.back().keys.begin()->second.key.get();
  return out;
}

// OpenSSL's verdict on the request's own signature, SM2 with the default identifier.
bool RequestVerifies(const Bytes& request, EVP_PKEY* key) {
  const unsigned char* p = request.data();
  X509_REQ* parsed = d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size()));
  if (!parsed || p != request.data() + request.size()) {
    X509_REQ_free(parsed);
    return false;
  }
  if (EVP_PKEY_is_a(key, "SM2")) {
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>("1234567812345678"), 16);
    X509_REQ_set0_distinguishing_id(parsed, id);
  }
  const bool ok = X509_REQ_verify(parsed, key) == 1;
  X509_REQ_free(parsed);
  return ok;
}

struct GenerationCase {
  const char* name;
  int bits;
  std::uint32_t cspHash;
  std::uint32_t generatedBits;  // 0: what was asked
  std::map<std::string, std::uint32_t> reportedLengths;
  std::map<std::string, std::uint32_t> faults;
  std::uint32_t expected;
};

TEST(KeyRequest, GenerationTable) {
  const std::vector<GenerationCase> cases = {
      {"RSA-1024 with SHA-1", 1024, 0x8004, 0, {}, {}, 0},
      {"RSA-2048 with SHA-256", 2048, 0x800C, 0, {}, {}, 0},
      {"SM2 signing pair", 0, 0x800F, 0, {}, {}, 0},
      {"asked 1024, the CSP made 2048", 1024, 0x8004, 2048, {}, {}, 4053},
      {"asked 2048, the CSP made 1024", 2048, 0x800C, 1024, {}, {}, 4053},
      {"RSA signature length overstated", 1024, 0x8004, 0, {{"signHash", 600}}, {}, 4053},
      {"RSA signature length over its buffer by one", 2048, 0x800C, 0, {{"signHash", 513}}, {}, 4053},
      {"public-key blob length overstated", 1024, 0x8004, 0, {{"exportPublicKey", 4000}}, {}, 4053},
      {"SM2 signature length overstated", 0, 0x800F, 0, {{"signHash", 600}}, {}, 4053},
      {"SM2 blob length overstated", 0, 0x800F, 0, {{"exportPublicKey", 4000}}, {}, 4053},
      {"generation fails", 1024, 0x8004, 0, {}, {{"genKey", 0x80090020}}, 0x80090020},
      {"the PIN entry is cancelled", 0, 0x800F, 0, {}, {{"signHash", 0x8010006E}}, 0x8010006E},
  };
  for (const GenerationCase& c : cases) {
    FakeCsp csp;
    csp.generatedBits = c.generatedBits;
    csp.reportedLengths = c.reportedLengths;
    csp.faults = c.faults;
    const Generated g = Generate(csp, c.bits, c.cspHash);
    EXPECT_EQ(g.result, c.expected) << c.name;
    if (c.expected == 0 && g.result == 0) EXPECT_TRUE(RequestVerifies(g.request, g.key)) << c.name;
  }
}

// About one SM2 signature in 256 has an r or s below 2^247; its INTEGER
// must still be DER, or OpenSSL refuses the request.
TEST(KeyRequest, Sm2RequestWithAShortHalfVerifies) {
  bool seen = false;
  for (int round = 0; round < 6000 && !seen; ++round) {
    FakeCsp csp;
    const Generated g = Generate(csp, 0, 0x800F);
    ASSERT_EQ(g.result, 0u);
    const Bytes& value = csp.lastSignature;  // r then s, little-endian
    ASSERT_EQ(value.size(), 64u);
    // A zero top byte before one below 0x80: the INTEGER must drop it.
    const bool rShort = value[31] == 0 && value[30] < 0x80, sShort = value[63] == 0 && value[62] < 0x80;
    if (!rShort && !sShort) continue;
    seen = true;
    EXPECT_TRUE(RequestVerifies(g.request, g.key)) << "round " << round;
  }
  EXPECT_TRUE(seen);
}

}  // namespace
