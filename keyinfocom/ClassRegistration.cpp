#include "keyinfocom/ClassRegistration.h"

#include <oleauto.h>

#include <string>

#include "keyinfocom/ComIdentities.h"
#include "keyinfocom/ComModule.h"
#include "keyinfocom/KeyInfoComIdl.h"

namespace keyinfocom {
namespace {

#define KIC_CLASS_KEY L"CLSID\\{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}"
static_assert(sizeof(KIC_CLASS_KEY) == sizeof(L"CLSID\\") - sizeof(wchar_t) + sizeof kClsidText);

// clang-format off
constexpr RegistryEntry kEntries[] = {
  // key                                         value              data                         on unregistration
  {L"KeyInfoCom.QJBCom.1",                       nullptr,           kClassDescription,           OnUnregister::Remove},
  {L"KeyInfoCom.QJBCom.1\\CLSID",                nullptr,           kClsidText,                  OnUnregister::Remove},
  {L"KeyInfoCom.QJBCom",                         nullptr,           kClassDescription,           OnUnregister::Remove},
  {L"KeyInfoCom.QJBCom\\CLSID",                  nullptr,           kClsidText,                  OnUnregister::Remove},
  {L"CLSID",                                     nullptr,           nullptr,                     OnUnregister::NeverRemove},
  {KIC_CLASS_KEY,                                nullptr,           kClassDescription,           OnUnregister::ReplaceWhole},
  {KIC_CLASS_KEY L"\\ProgID",                    nullptr,           kProgId,                     OnUnregister::WithClassKey},
  {KIC_CLASS_KEY L"\\VersionIndependentProgID",  nullptr,           kVersionIndependentProgId,   OnUnregister::WithClassKey},
  {KIC_CLASS_KEY L"\\InprocServer32",            nullptr,           kModulePathMarker,           OnUnregister::WithClassKey},
  {KIC_CLASS_KEY L"\\InprocServer32",            L"ThreadingModel", kThreadingModel,             OnUnregister::WithClassKey},
};
// clang-format on

#undef KIC_CLASS_KEY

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

HRESULT WriteEntry(const RegistryEntry& entry, const std::wstring& modulePath) {
  if (entry.removal == OnUnregister::ReplaceWhole) {
    const LSTATUS deleted = RegDeleteTreeW(HKEY_CLASSES_ROOT, entry.key);
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(deleted);
  }
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (entry.data) {
    const std::wstring data =
        wcscmp(entry.data, kModulePathMarker) == 0 ? modulePath : std::wstring(entry.data);
    status = RegSetValueExW(key, entry.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

// Takes our value out of the key, then the key itself when nothing of
// anyone else's is left in it.
void RemoveEntry(const RegistryEntry& entry) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.key, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (entry.data) RegDeleteValueW(key, entry.valueName);
  DWORD subkeys = 1;
  DWORD values = 1;
  const LSTATUS queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                           &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.key);
}

void RemoveEntries(std::size_t count) {
  // Children before their parents.
  for (std::size_t i = count; i-- > 0;) {
    const RegistryEntry& entry = kEntries[i];
    switch (entry.removal) {
      case OnUnregister::Remove:
        RemoveEntry(entry);
        break;
      case OnUnregister::ReplaceWhole:
        RegDeleteTreeW(HKEY_CLASSES_ROOT, entry.key);
        break;
      case OnUnregister::NeverRemove:
      case OnUnregister::WithClassKey:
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

const RegistryEntry* RegistrationEntries(std::size_t* count) {
  *count = sizeof kEntries / sizeof kEntries[0];
  return kEntries;
}

}  // namespace keyinfocom

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  using namespace keyinfocom;
  const std::wstring modulePath = ModulePath();
  if (modulePath.empty()) return E_FAIL;
  std::size_t count = 0;
  const RegistryEntry* entries = RegistrationEntries(&count);
  HRESULT hr = S_OK;
  std::size_t written = 0;
  while (SUCCEEDED(hr) && written < count) hr = WriteEntry(entries[written++], modulePath);
  if (SUCCEEDED(hr)) hr = RegisterModuleTypeLib(modulePath);
  // Leave no half-registered class behind.
  if (FAILED(hr)) RemoveEntries(written);
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  using namespace keyinfocom;
  std::size_t count = 0;
  RegistrationEntries(&count);
  RemoveEntries(count);
  UnregisterModuleTypeLib();
  return S_OK;
}
