// Registering, finding and removing a PKCS#11 module in the open databases.
#pragma once

#include <cstddef>

namespace nssenv {

constexpr int kAddModuleFailed = 22;
constexpr int kNoModuleName = 2;
constexpr int kModuleNotFound = 29;
constexpr int kInternalModule = 25;
constexpr int kDeleteModuleFailed = 26;

struct FlagName {
  const char* name;
  unsigned long bits;
};
struct FlagTable {
  const FlagName* rows;
  std::size_t count;
};
// NSS's public mechanism and cipher flags, by name.
extern const FlagTable kMechanismFlags;
extern const FlagTable kCipherFlags;

// The bits of the ':'-separated names, case ignored; an unknown name is
// reported and skipped.
unsigned long ParseFlagList(const char* text, const FlagTable& table);

int AddModule(const char* moduleName, const char* libraryPath, const char* cipherList,
              const char* mechanismList, const char* moduleParameters);
int FindModule(const char* moduleName);
int DeleteModule(const char* moduleName);

}  // namespace nssenv
