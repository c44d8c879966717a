#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "common/ResultCodes.h"
#include "envcheck/client/BrowserPlugin.h"
#include "envcheck/client/ElevatedStart.h"
#include "envcheck/client/ProductFiles.h"

namespace envcheck {
namespace {

constexpr char kPlugin32Parameters[] = "\"%s\\JadeportComponents\\Plugins\\npRU2vODIraz.dll\" /s";
constexpr char kPlugin64Parameters[] = "\"%s\\JadeportComponents\\Plugins\\RU2vODIraz.dll\" /s";
constexpr std::size_t kParametersCapacity = 1024;

// The 32-bit system folder: SysWOW64 on 64-bit Windows, System32 where
// there is no other.
bool SystemFolder32(char* folder) {
  if (GetSystemWow64DirectoryA(folder, MAX_PATH) != 0) return true;
  return GetSystemDirectoryA(folder, MAX_PATH) != 0;
}

enum class Registration { NoFolder, NotStarted, Done };

Registration Regsvr32(const char* systemFolder, const char* parametersFormat, int programFolderId) {
  char programFolder[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, programFolder, programFolderId, FALSE)) return Registration::NoFolder;
  char program[MAX_PATH + 16], parameters[kParametersCapacity];
  std::snprintf(program, sizeof program, "%s\\regsvr32", systemFolder);
  std::snprintf(parameters, sizeof parameters, parametersFormat, programFolder);
  const bool started = StartElevatedAndWait(program, parameters, nullptr);
  SecureZeroMemory(parameters, sizeof parameters);
  return started ? Registration::Done : Registration::NotStarted;
}

}  // namespace

unsigned IsPluginRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginTypeLibKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return result::kTypeLibNotRegistered;
  char path[kInstallPathCapacity + 1] = {};
  DWORD type = 0, size = kInstallPathCapacity;
  const bool read = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) ==
                        ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  // path has one byte more than was offered: a value stored without its
  // zero still ends inside the buffer.
  return read && PathFileExistsA(path) ? result::kSuccess : result::kTypeLibNotRegistered;
}

unsigned RegisterBrowserPlugins() {
  char folder32[MAX_PATH], folderNative[MAX_PATH];
  if (!SystemFolder32(folder32) || GetSystemDirectoryA(folderNative, MAX_PATH) == 0) return 0;
  const Registration plugin32 = Regsvr32(folder32, kPlugin32Parameters, CSIDL_PROGRAM_FILESX86);
  if (plugin32 == Registration::NoFolder) return 0;
  // The native plug-in is registered even when the 32-bit one could not
  // be: each serves browsers of its own.
  const Registration plugin64 = Regsvr32(folderNative, kPlugin64Parameters, CSIDL_PROGRAM_FILES);
  return plugin32 == Registration::Done && plugin64 == Registration::Done ? 1 : 0;
}

}  // namespace envcheck
