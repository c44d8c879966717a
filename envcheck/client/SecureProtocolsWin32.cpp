#include <windows.h>

#include <cstdint>

#include "envcheck/client/SecureProtocols.h"

namespace envcheck {
namespace {

constexpr char kInternetSettingsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kSecureProtocolsValue[] = "SecureProtocols";

// The value as four bytes; anything else counts as unreadable.
bool ReadProtocols(HKEY key, DWORD* type, std::uint32_t* value) {
  DWORD size = sizeof *value;
  return RegQueryValueExA(key, kSecureProtocolsValue, nullptr, type, reinterpret_cast<BYTE*>(value), &size) ==
             ERROR_SUCCESS &&
         size == sizeof *value;
}

}  // namespace

bool CheckSecureProtocols() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return SecureProtocolsAcceptable(false, 0);
  DWORD type = 0;
  std::uint32_t value = 0;
  const bool readable = ReadProtocols(key, &type, &value);
  RegCloseKey(key);
  return SecureProtocolsAcceptable(readable, value);
}

void FixSecureProtocols() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  DWORD type = 0;
  std::uint32_t value = 0;
  if (ReadProtocols(key, &type, &value)) {
    value = RepairedSecureProtocols(value);
    RegSetValueExA(key, kSecureProtocolsValue, 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
}

}  // namespace envcheck
