#include "certsign/search/ContainerSearch.h"

namespace certsign {
namespace {

constexpr std::uint32_t kFamilyMask = 0x1E00;
constexpr std::uint32_t kFamilyRsa = 0x0400;
constexpr std::uint32_t kFamilySm2 = 0x1E00;

// Releases what the walk holds for one container on every path.
struct ContainerHold {
  const CspApi& api;
  CspHandle provider = 0;
  CspHandle key = 0;
  ~ContainerHold() {
    if (key) api.destroyKey(api.context, key);
    if (provider) api.release(api.context, provider);
  }
};

struct ProviderHold {
  const CspApi& api;
  CspHandle provider = 0;
  ~ProviderHold() {
    if (provider) api.release(api.context, provider);
  }
};

bool FamilyMatches(std::uint32_t algorithmId, KeyFamily family) {
  const std::uint32_t masked = algorithmId & kFamilyMask;
  return family == KeyFamily::Sm2 ? masked == kFamilySm2 : masked == kFamilyRsa;
}

bool ReadDword(const CspApi& api, CspHandle key, std::uint32_t param, std::uint32_t* value) {
  unsigned char bytes[4] = {};
  std::uint32_t length = sizeof bytes;
  if (!api.getKeyParam(api.context, key, param, bytes, &length) || length != sizeof bytes) return false;
  *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace

std::uint32_t FailureCode(const CspApi& api) {
  const std::uint32_t error = api.lastError(api.context);
  return error ? error : kUnknownFailure;
}

KeyFamily FamilyOfKeyKind(int keyKind) { return keyKind == 2 ? KeyFamily::Sm2 : KeyFamily::Rsa; }

std::uint32_t SpecOfCertKind(int certKind) {
  return certKind == 1 || certKind == 3 ? kAtSignature : kAtKeyExchange;
}

bool ReadCertificate(const CspApi& api, CspHandle key, unsigned char* certificate, std::uint32_t* length) {
  const std::uint32_t capacity = *length;
  return api.getKeyParam(api.context, key, kKpCertificate, certificate, length) && *length > 0 && *length <= capacity;
}

std::uint32_t WalkContainers(const CspApi& api, const SearchRules& rules, const KeyAction& action) {
  ProviderHold enumeration{api};
  if (!api.acquire(api.context, nullptr, &enumeration.provider)) return FailureCode(api);
  char name[kContainerNameCapacity];
  for (bool first = true;; first = false) {
    if (!api.enumContainer(api.context, enumeration.provider, first, name, sizeof name)) {
      const std::uint32_t error = FailureCode(api);
      return error == kErrorNoMoreItems ? rules.notFoundCode : error;
    }
    name[sizeof name - 1] = '\0';

    ContainerHold hold{api};
    if (!api.acquire(api.context, name, &hold.provider)) return FailureCode(api);
    std::uint32_t spec = rules.firstSpec;
    if (!api.getUserKey(api.context, hold.provider, spec, &hold.key)) {
      hold.key = 0;
      if (!rules.fallBackToExchange || spec != kAtSignature) continue;
      spec = kAtKeyExchange;
      if (!api.getUserKey(api.context, hold.provider, spec, &hold.key)) {
        hold.key = 0;
        continue;
      }
    }
    std::uint32_t algorithmId = 0, keyLength = 0;
    if (!ReadDword(api, hold.key, kKpAlgId, &algorithmId) || !ReadDword(api, hold.key, kKpKeyLength, &keyLength)) {
      if (rules.skipUnreadableKeys) continue;
      return FailureCode(api);
    }
    if (!FamilyMatches(algorithmId, rules.family)) continue;

    std::uint32_t result = 0;
    if (action(api, FoundKey{hold.provider, hold.key, spec, name}, &result) == Verdict::Done) return result;
  }
}

}  // namespace certsign
