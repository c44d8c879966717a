// A CSP table for native tests: containers with OpenSSL keys, injectable
// failures, and a count of the handles open, so that the search and
// signing code runs without Wine.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certsign/csp/CspApi.h"

namespace fakecsp {

using Bytes = std::vector<unsigned char>;

struct FakeKey {
  std::uint32_t algorithmId = 0;  // 0x2400 / 0xA400 RSA, 0x3E00 / 0xBE00 SM2
  std::uint32_t bits = 0;
  Bytes certificate;
  std::shared_ptr<EVP_PKEY> key;  // null: cannot sign
};

struct FakeContainer {
  std::string name;
  std::map<std::uint32_t, FakeKey> keys;  // by key spec
  std::uint32_t parameterError = 0;       // KP_ALGID / KP_KEYLEN fail
};

class FakeCsp {
 public:
  FakeCsp();
  const certsign::CspApi& Api() const { return api_; }

  // acquireNew appends here: hold no pointers into it across a generation.
  std::vector<FakeContainer> containers;
  // Call name ("acquire", "enum", "getUserKey", "createHash", "hashData",
  // "setProvParam", "signHash", "getKeyParam", "setKeyParam", "acquireNew",
  // "genKey", "exportPublicKey") -> error it fails with.
  std::map<std::string, std::uint32_t> faults;
  // Call name ("getKeyParam" of KP_CERTIFICATE, "signHash",
  // "exportPublicKey") -> length it reports after a success, whatever it wrote:
  // a CSP that overstates.
  std::map<std::string, std::uint32_t> reportedLengths;
  // Non-zero: the RSA modulus size genKey makes, whatever it was asked for.
  std::uint32_t generatedBits = 0;
  std::string lastPin;
  Bytes lastSignature;  // as signHash handed it over
  int open = 0;  // handles not yet released
  std::vector<std::string> calls;

 private:
  certsign::CspApi api_;
};

// Keys and certificates made by OpenSSL.
FakeKey MakeRsaKey(int bits, std::uint32_t algorithmId, bool withCertificate, const std::string& commonName = "R");
FakeKey MakeSm2Key(std::uint32_t algorithmId, bool withCertificate, const std::string& commonName = "S");

}  // namespace fakecsp
