// Self-registration of the server: the registry entries of the class and its
// ProgIDs, and the type library carried in the module.
#pragma once

#include <windows.h>

#include <cstddef>

namespace keyinfocom {

// What unregistration does with an entry.
enum class OnUnregister {
  Remove,        // the value goes; the key too once nothing else is left in it
  NeverRemove,   // shared with other servers
  ReplaceWhole,  // deleted whole first at registration, removed whole
  WithClassKey,  // goes when its class key is removed whole
};

struct RegistryEntry {
  const wchar_t* key;        // below HKEY_CLASSES_ROOT
  const wchar_t* valueName;  // null: the key's default value
  const wchar_t* data;       // REG_SZ; null: the key alone; kModulePathMarker: this module's path
  OnUnregister removal;
};

inline constexpr wchar_t kModulePathMarker[] = L"%MODULE%";

// The entries in registration order.
const RegistryEntry* RegistrationEntries(std::size_t* count);

}  // namespace keyinfocom
