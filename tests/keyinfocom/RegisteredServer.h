// The KeyInfoCom server of this build registered for the length of a test program.
// Leaves the prefix as it found it: a class registered before from some file
// is registered again from that file.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/keyinfocom/KeyInfoComDll.h"

class RegisteredServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    previousServer_ = RegisteredServerPath();
    const KeyInfoComDll& dll = KeyInfoComDll::Get();
    ASSERT_TRUE(dll.registerServer) << KEYINFOCOM_DLL_NAME " not loaded";
    ASSERT_EQ(S_OK, dll.registerServer());
  }
  void TearDown() override {
    const KeyInfoComDll& dll = KeyInfoComDll::Get();
    if (dll.unregisterServer) {
      EXPECT_EQ(S_OK, dll.unregisterServer());
    }
    if (!previousServer_.empty()) RegisterAgain(previousServer_);
    CoUninitialize();
  }

 private:
  static std::wstring RegisteredServerPath() {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD size = sizeof path - sizeof path[0];
    const LSTATUS status = RegGetValueW(
        HKEY_CLASSES_ROOT, L"CLSID\\{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}\\InprocServer32", nullptr,
        RRF_RT_REG_SZ, nullptr, path, &size);
    return status == ERROR_SUCCESS ? std::wstring(path) : std::wstring();
  }
  static void RegisterAgain(const std::wstring& path) {
    HMODULE server = LoadLibraryW(path.c_str());
    if (!server) return;
    using RegisterFn = HRESULT(STDAPICALLTYPE*)();
    auto registerServer =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    if (registerServer) registerServer();
    FreeLibrary(server);
  }
  std::wstring previousServer_;
};
