// A key layer of plain data for the module's logic: keys that tests plug and
// unplug, their containers, and the answers the key gives to VERIFY and to
// signing. The module reaches it through BackendHooks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testrig/pkcs11/Module.h"
#include "tests/pkcs11/TestCertificates.h"

namespace zuveda::test {

struct FakeKey {
  PluggedKey key;
  std::vector<Container> containers;
  std::map<std::string, EVP_PKEY*> signers;  // container name -> its RSA key
  bool plugged = true;
  std::uint32_t verifyResult = 0;
};

class FakeKeys final : public TokenBackend {
 public:
  std::vector<PluggedKey> Keys() override;
  bool Containers(const PluggedKey& key, std::vector<Container>* containers) override;
  std::uint32_t VerifyUserPin(const PluggedKey& key, const unsigned char* pin, std::size_t length) override;
  std::uint32_t Sign(const PluggedKey& key, const std::string& container, KeySpec spec, std::uint32_t hashAlgorithm,
                     const unsigned char* pin, std::size_t pinLength, const Bytes& digest, Bytes* signature) override;

  FakeKey* Find(const std::string& devicePath);

  std::vector<FakeKey> keys;
  int verifyCalls = 0;
  int signCalls = 0;
  std::string lastPin;  // test data only
  std::uint32_t lastHash = 0;
  Bytes lastDigest;
  std::uint32_t signResult = 0;
};

// Installs the fake as the module's backend for the life of the object.
class FakeKeysInstalled {
 public:
  explicit FakeKeysInstalled(FakeKeys* keys);
  ~FakeKeysInstalled();
};

}  // namespace zuveda::test
