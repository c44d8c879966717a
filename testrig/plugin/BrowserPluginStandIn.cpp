// Stand-in for the maker's browser plug-in: its self-registration leaves the
// type-library entry by which the product's environment check finds it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "testrig/plugin/BrowserPluginStandIn.h"

namespace {

#ifdef _WIN64
constexpr const char* kTypeLibKey = kPluginTypeLibKey64;
constexpr int kBits = 64;
#else
constexpr const char* kTypeLibKey = kPluginTypeLibKey32;
constexpr int kBits = 32;
#endif
// A caller that does not wait for regsvr32 to finish finds nothing yet.
constexpr DWORD kRegistrationDelayMs = 300;

HMODULE self = nullptr;

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

HRESULT WINAPI DllRegisterServer() {
  Sleep(kRegistrationDelayMs);
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return HRESULT_FROM_WIN32(GetLastError());
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTypeLibKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), length + 1);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  const char* name = std::strrchr(path, '\\');
  if (FILE* log = std::fopen(kPluginRegistrationsLog, "a")) {
    std::fprintf(log, "registered %s %d\n", name ? name + 1 : path, kBits);
    std::fclose(log);
  }
  return S_OK;
}

HRESULT WINAPI DllUnregisterServer() {
  const LSTATUS status = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTypeLibKey, KEY_WOW64_64KEY, 0);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // extern "C"
