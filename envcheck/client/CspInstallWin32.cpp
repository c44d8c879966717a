#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "common/ResultCodes.h"
#include "common/SystemNames.h"
#include "envcheck/client/CspInstall.h"

namespace envcheck {
namespace {

struct KeyHold {
  HKEY key = nullptr;
  ~KeyHold() {
    if (key) RegCloseKey(key);
  }
};

bool OpenCspKey(const char* base, REGSAM view, KeyHold* hold) {
  char name[kInstallPathCapacity];
  if (std::snprintf(name, sizeof name, "%s%s", base, names::kCspName) >= static_cast<int>(sizeof name)) return false;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_READ | view, &hold->key) == ERROR_SUCCESS;
}

// A string value that fits the buffer with its zero; a value stored without
// one is terminated here rather than read past.
bool ReadImagePath(HKEY key, char* path) {
  DWORD type = 0, size = kInstallPathCapacity;
  if (RegQueryValueExA(key, kImagePathValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (size == 0) {
    path[0] = '\0';
  } else if (path[size - 1] != '\0') {
    if (size >= kInstallPathCapacity) return false;
    path[size] = '\0';
  }
  return true;
}

}  // namespace

unsigned ReadCspImagePath(char* path) {
  path[0] = '\0';
  KeyHold view64, view32;
  const bool open64 = OpenCspKey(kCspKey64, KEY_WOW64_64KEY, &view64);
  const bool open32 = OpenCspKey(kCspKey32, KEY_WOW64_32KEY, &view32);
  if (!open64 && !open32) return result::kCspNotRegistered;
  if (!open64 || !open32) return result::kCspRegistrationIncomplete;
  // The 64-bit value only has to be there: the 32-bit view's names the
  // folder that holds the whole product.
  if (!ReadImagePath(view64.key, path)) return result::kCspRegistrationIncomplete;
  if (!ReadImagePath(view32.key, path)) return result::kCspModuleMissing;
  if (path[0] == '\0') return result::kCspRegistrationIncomplete;
  if (!PathFileExistsA(path)) return result::kCspModuleMissing;
  return result::kSuccess;
}

unsigned CheckCspInstall() {
  char image[kInstallPathCapacity];
  const unsigned code = ReadCspImagePath(image);
  if (code != result::kSuccess) return code;
  char folder[kInstallPathCapacity];
  if (!FolderOfPath(image, folder, sizeof folder)) return result::kCspModuleMissing;
  for (const char* file : kProductFiles) {
    char pattern[kInstallPathCapacity];
    if (std::snprintf(pattern, sizeof pattern, "%s%s", folder, file) >= static_cast<int>(sizeof pattern))
      return result::kCspModuleMissing;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return result::kCspModuleMissing;
    FindClose(search);
  }
  return result::kSuccess;
}

}  // namespace envcheck
