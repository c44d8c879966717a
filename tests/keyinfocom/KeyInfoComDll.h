// The KeyInfoCom server of this tree (KeyInfoCom64.dll in the 64-bit tree)
// loaded beside the test program, with its four exports.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

struct KeyInfoComDll {
  HMODULE module = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
  HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;

  // Loaded once per test program and kept.
  static const KeyInfoComDll& Get() {
    static const KeyInfoComDll dll = Load();
    return dll;
  }

  std::wstring Path() const {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    return std::wstring(path, length);
  }

 private:
  template <typename F>
  static void Bind(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  static KeyInfoComDll Load() {
    KeyInfoComDll dll;
    dll.module = LoadLibraryA(KEYINFOCOM_DLL_NAME);
    if (!dll.module) return dll;
    Bind(dll.module, "DllCanUnloadNow", dll.canUnloadNow);
    Bind(dll.module, "DllGetClassObject", dll.getClassObject);
    Bind(dll.module, "DllRegisterServer", dll.registerServer);
    Bind(dll.module, "DllUnregisterServer", dll.unregisterServer);
    return dll;
  }
};
