// The simulated CSP's part of a key: its containers (one signature and one
// key-exchange key pair each, every key with an optional certificate), the
// PIN prompt the CSP shows for calls without a PIN, and injected failures.
// Kept with the key, so containers survive processes, belong to one key and
// vanish with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keysim/card/Bytes.h"

namespace keysim::csp {

enum class KeyAlgorithm { Rsa, Sm2 };
// CryptoAPI's values: AT_KEYEXCHANGE 1, AT_SIGNATURE 2.
enum class KeySpec { Exchange = 1, Signature = 2 };

struct ContainerKey {
  KeyAlgorithm algorithm = KeyAlgorithm::Rsa;
  unsigned bits = 0;
  Bytes privateKey;   // RSA: PKCS#1 DER; SM2: the 32-byte private scalar
  Bytes certificate;  // empty: none
};

struct Container {
  std::string name;
  std::optional<ContainerKey> signature;
  std::optional<ContainerKey> exchange;
  // Injected: KP_ALGID and KP_KEYLEN reads fail with this error; storing a
  // certificate is refused with that one (0: no failure).
  std::uint32_t parameterError = 0;
  std::uint32_t certificateError = 0;

  std::optional<ContainerKey>& Key(KeySpec spec) { return spec == KeySpec::Signature ? signature : exchange; }
  const std::optional<ContainerKey>& Key(KeySpec spec) const {
    return spec == KeySpec::Signature ? signature : exchange;
  }
};

// What the CSP's own prompt does when a call brings no PIN.
enum class PromptPolicy { RightPin, Cancel, WrongPin };

struct CspStore {
  std::vector<Container> containers;
  PromptPolicy prompt = PromptPolicy::RightPin;
  // Entry point name ("CPSignHash") -> the last-error value it fails with.
  std::map<std::string, std::uint32_t> callFaults;

  Container* Find(const std::string& name);
};

// CryptoAPI's view of a key: ALG_ID and the public key bytes.
std::uint32_t AlgorithmId(KeyAlgorithm algorithm, KeySpec spec);

}  // namespace keysim::csp
