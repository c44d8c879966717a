#include "keyinfocom/ClassRegistration.h"

#include <oleauto.h>

#include <string>

#include "keyinfocom/ComIdentities.h"
#include "keyinfocom/ComModule.h"
#include "keyinfocom/KeyInfoComIdl.h"
#include "keyinfocom/ResourceIds.h"

namespace keyinfocom {
namespace {

#ifdef _WIN64
constexpr SYSKIND kTypeLibSysKind = SYS_WIN64;
#else
constexpr SYSKIND kTypeLibSysKind = SYS_WIN32;
#endif

// The full path of this module, never truncated; empty on failure.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module::Handle(), path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The script is ASCII; a wide copy for the registry's W calls.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring ValueData(const std::string& data, const std::wstring& modulePath) {
  std::wstring wide = Wide(data);
  const std::wstring marker = Wide(kModulePathMarker);
  for (std::size_t at = wide.find(marker); at != std::wstring::npos; at = wide.find(marker, at + modulePath.size()))
    wide.replace(at, marker.size(), modulePath);
  return wide;
}

HRESULT WriteEntry(const RegistryEntry& entry, const std::wstring& modulePath) {
  const std::wstring keyPath = Wide(entry.key);
  if (entry.removal == OnUnregister::ReplaceWhole) {
    const LSTATUS deleted = RegDeleteTreeW(HKEY_CLASSES_ROOT, keyPath.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(deleted);
  }
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (entry.hasData) {
    const std::wstring name = Wide(entry.valueName);
    const std::wstring data = ValueData(entry.data, modulePath);
    status = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

// Takes our value out of the key, then the key itself when nothing of
// anyone else's is left in it.
void RemoveEntry(const RegistryEntry& entry) {
  const std::wstring keyPath = Wide(entry.key);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (entry.hasData) {
    const std::wstring name = Wide(entry.valueName);
    RegDeleteValueW(key, name.empty() ? nullptr : name.c_str());
  }
  DWORD subkeys = 1;
  DWORD values = 1;
  const LSTATUS queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                           &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, keyPath.c_str());
}

void RemoveEntries(const std::vector<RegistryEntry>& entries, std::size_t count) {
  // Children before their parents.
  for (std::size_t i = count; i-- > 0;) {
    const RegistryEntry& entry = entries[i];
    switch (entry.removal) {
      case OnUnregister::Remove:
        RemoveEntry(entry);
        break;
      case OnUnregister::ReplaceWhole:
        RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(entry.key).c_str());
        break;
      case OnUnregister::NeverRemove:
      case OnUnregister::WithEnclosingKey:
        break;
    }
  }
}

HRESULT RegisterModuleTypeLib(std::wstring modulePath) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(library, modulePath.data(), nullptr);
  library->Release();
  return hr;
}

// Looked up when needed, as systems without it exist.
void UnregisterModuleTypeLib() {
  using UnRegisterTypeLibFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
  HMODULE oleaut = LoadLibraryW(L"oleaut32.dll");
  if (!oleaut) return;
  auto unregister =
      reinterpret_cast<UnRegisterTypeLibFn>(reinterpret_cast<void*>(GetProcAddress(oleaut, "UnRegisterTypeLib")));
  if (unregister)
    unregister(LIBID_KEYINFOCOMLib, kTypeLibMajor, kTypeLibMinor, kTypeLibLocale, kTypeLibSysKind);
  FreeLibrary(oleaut);
}

}  // namespace

HRESULT LoadRegistrationEntries(std::vector<RegistryEntry>* entries) {
  HRSRC found = FindResourceW(module::Handle(), MAKEINTRESOURCEW(IDR_QJBCOM), L"REGISTRY");
  if (!found) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL loaded = LoadResource(module::Handle(), found);
  const DWORD size = SizeofResource(module::Handle(), found);
  const void* text = loaded ? LockResource(loaded) : nullptr;
  if (!text) return HRESULT_FROM_WIN32(GetLastError());
  return ParseRegistryScript(static_cast<const char*>(text), size, entries) ? S_OK : E_UNEXPECTED;
}

}  // namespace keyinfocom

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  using namespace keyinfocom;
  const std::wstring modulePath = ModulePath();
  if (modulePath.empty()) return E_FAIL;
  std::vector<RegistryEntry> entries;
  HRESULT hr = LoadRegistrationEntries(&entries);
  if (FAILED(hr)) return hr;
  std::size_t written = 0;
  while (SUCCEEDED(hr) && written < entries.size()) hr = WriteEntry(entries[written++], modulePath);
  if (SUCCEEDED(hr)) hr = RegisterModuleTypeLib(modulePath);
  // Leave no half-registered class behind.
  if (FAILED(hr)) RemoveEntries(entries, written);
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  using namespace keyinfocom;
  std::vector<RegistryEntry> entries;
  if (SUCCEEDED(LoadRegistrationEntries(&entries))) RemoveEntries(entries, entries.size());
  UnregisterModuleTypeLib();
  return S_OK;
}
