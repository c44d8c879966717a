// The walk over the CSP's containers that finds a key of the wanted family
// and spec. Its three users (certificate look-up, signing, installation)
// differ only in the rules below and in what they do with the key found.
#pragma once

#include <cstdint>
#include <functional>

#include "certsign/csp/CspApi.h"

namespace certsign {

enum class KeyFamily { Rsa, Sm2 };

struct SearchRules {
  std::uint32_t firstSpec;      // kAtSignature or kAtKeyExchange
  bool fallBackToExchange;      // try AT_KEYEXCHANGE when firstSpec has no key
  bool skipUnreadableKeys;      // KP_ALGID / KP_KEYLEN failing skips the container
  KeyFamily family;             // what the key's KP_ALGID must say
  std::uint32_t notFoundCode;   // no container left
};

struct FoundKey {
  CspHandle provider;  // the container's verify-only context
  CspHandle key;
  std::uint32_t keySpec;
  const char* container;
};

enum class Verdict { NextContainer, Done };

// Called for each key of the family; Done ends the walk with *result.
using KeyAction = std::function<Verdict(const CspApi& api, const FoundKey& found, std::uint32_t* result)>;

// 0 or the action's result; the platform's last error of a failing call;
// rules.notFoundCode when the containers run out. Every handle is released.
std::uint32_t WalkContainers(const CspApi& api, const SearchRules& rules, const KeyAction& action);

// The family's rule of the key kinds: 2 is SM2, any other RSA.
KeyFamily FamilyOfKeyKind(int keyKind);
// Certificate kinds 1 and 3 name the signature key, any other the key-exchange key.
std::uint32_t SpecOfCertKind(int certKind);

// A failing call that left no last error still fails: E_FAIL stands in.
inline constexpr std::uint32_t kUnknownFailure = 0x80004005;
std::uint32_t FailureCode(const CspApi& api);

// Reads KP_CERTIFICATE into certificate (capacity in, length out); false
// when the key has none, it does not fit, or the CSP reports more than fits.
bool ReadCertificate(const CspApi& api, CspHandle key, unsigned char* certificate, std::uint32_t* length);

}  // namespace certsign
