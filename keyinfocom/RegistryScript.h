// The server's registry script (resource REGISTRY 102) in the registrar's
// language: keys below HKCR nested in braces, each optionally with a default
// string value ("= s '...'"), named string values ("val Name = s '...'"),
// and the flags NoRemove (shared key, never removed) and ForceRemove
// (deleted whole before registration, removed whole). Portable, so that the
// script the module carries is checked natively.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keyinfocom {

// What unregistration does with an entry.
enum class OnUnregister {
  Remove,            // the value goes; the key too once nothing else is left in it
  NeverRemove,       // shared with other servers
  ReplaceWhole,      // deleted whole first at registration, removed whole
  WithEnclosingKey,  // goes when the ForceRemove key around it is removed whole
};

struct RegistryEntry {
  std::string key;        // path below HKEY_CLASSES_ROOT
  std::string valueName;  // empty: the key's default value
  bool hasData = false;   // false: the key alone
  std::string data;       // REG_SZ, "%MODULE%" standing for the module's path
  OnUnregister removal = OnUnregister::Remove;
};

inline constexpr char kModulePathMarker[] = "%MODULE%";

// The entries in script order, every key before what it holds. False, with
// no entries, for text outside that language (other roots or value types,
// unbalanced braces, unterminated strings).
bool ParseRegistryScript(const char* text, std::size_t length, std::vector<RegistryEntry>* entries);

}  // namespace keyinfocom
