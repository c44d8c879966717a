#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "nssenv/Firefox.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"

namespace nssenv {
namespace {

constexpr char kFirefoxKey32[] = "SOFTWARE\\WOW6432Node\\Mozilla\\Mozilla Firefox\\";
constexpr char kFirefoxKey64[] = "SOFTWARE\\Mozilla\\Mozilla Firefox\\";
constexpr DWORD kValueSize = 256;
constexpr DWORD kSectionListSize = 1024;
constexpr DWORD kSystemFolderSize = 260;

bool ReadDefaultValue(HKEY key) {
  char value[kValueSize];
  DWORD size = sizeof value;
  return RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                          &size) == ERROR_SUCCESS;
}

// Takes IsRelative and Path of the section into profilePath.
void ReadProfileSection(const char* ini, const char* section, const char* firefoxFolder) {
  char* profilePath = Env().profilePath;
  profilePath[0] = '\0';
  const int relative = GetPrivateProfileIntA(section, "IsRelative", -1, ini);
  char path[kProfilePathSize] = {};
  GetPrivateProfileStringA(section, "Path", "", path, sizeof path, ini);
  if (relative == 1)
    std::snprintf(profilePath, kProfilePathSize, "%s\\%s", firefoxFolder, path);
  else
    std::snprintf(profilePath, kProfilePathSize, "%s", path);
}

// Firefox since version 67 keeps, per installation, an "Install..." section
// whose Default= names the path of the profile that installation really
// opens; a profile's "Default=1" may be left over from before. Takes the
// first installation's profile into profilePath; false when there is none.
bool ReadInstallDefault(const char* ini, const char* sections, const char* firefoxFolder) {
  for (const char* section = sections; *section; section += std::strlen(section) + 1) {
    if (_strnicmp(section, "Install", 7) != 0) continue;
    char path[kProfilePathSize] = {};
    GetPrivateProfileStringA(section, "Default", "", path, sizeof path, ini);
    if (!*path) continue;
    // The profile section of that path says whether it is relative.
    for (const char* profile = sections; *profile; profile += std::strlen(profile) + 1) {
      if (_strnicmp(profile, "Profile", 7) != 0) continue;
      char candidate[kProfilePathSize] = {};
      GetPrivateProfileStringA(profile, "Path", "", candidate, sizeof candidate, ini);
      if (std::strcmp(candidate, path) == 0) {
        ReadProfileSection(ini, profile, firefoxFolder);
        return true;
      }
    }
    // No section of its own: a path without a drive or a leading separator
    // is relative to the Firefox folder, as Firefox writes them.
    const bool absolute = path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
    if (absolute)
      std::snprintf(Env().profilePath, kProfilePathSize, "%s", path);
    else
      std::snprintf(Env().profilePath, kProfilePathSize, "%s\\%s", firefoxFolder, path);
    return true;
  }
  return false;
}

}  // namespace

int GetFirefoxInfo() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFirefoxKey32, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    const bool read = ReadDefaultValue(key);
    RegCloseKey(key);
    return read ? FF_32BIT : FF_NOT_INSTALLED;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFirefoxKey64, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    Print(kStandardOutput, "64bit System, regedit path %s is not exist!\n", kFirefoxKey64);
    return FF_NOT_INSTALLED;
  }
  int kind = FF_64BIT;
  if (!ReadDefaultValue(key)) {
    Print(kStandardOutput, "64bit System, regedit value %s is not exist!\n", kFirefoxKey64);
    kind = FF_NOT_INSTALLED;
  }
  RegCloseKey(key);
  return kind;
}

void FindDefaultProfile(const char* firefoxFolder) {
  char ini[MAX_PATH * 4];
  std::snprintf(ini, sizeof ini, "%s\\profiles.ini", firefoxFolder);
  Env().profilePath[0] = '\0';
  char sections[kSectionListSize] = {};
  GetPrivateProfileSectionNamesA(sections, sizeof sections, ini);
  if (ReadInstallDefault(ini, sections, firefoxFolder)) return;
  for (const char* section = sections; *section; section += std::strlen(section) + 1) {
    if (GetPrivateProfileIntA(section, "Default", 0, ini) == 1) {
      ReadProfileSection(ini, section, firefoxFolder);
      return;
    }
  }
  ReadProfileSection(ini, "Profile0", firefoxFolder);
}

void FirefoxFolder(char* folder, std::size_t capacity) {
  char appData[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  if (length >= sizeof appData) appData[0] = '\0';
  std::snprintf(folder, capacity, "%s\\Mozilla\\Firefox", appData);
}

int GetModulePathName(const char* fileName, char* output, std::size_t capacity, int native) {
  if (!fileName || !*fileName || capacity == 0) return 0;
  char folder[kSystemFolderSize] = {};
  if (native != 1)
    GetSystemWow64DirectoryA(folder, sizeof folder);
  else
    GetSystemDirectoryA(folder, sizeof folder);
  char path[kSystemFolderSize * 2];
  const int length = std::snprintf(path, sizeof path, "%s\\%s", folder, fileName);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return 0;
  if (!PathFileExistsA(path)) return 0;
  if (static_cast<std::size_t>(length) + 1 > capacity) return 0;
  std::memcpy(output, path, static_cast<std::size_t>(length) + 1);
  return length;
}

Wow64Info::Wow64Info() {
  HMODULE kernel32 = LoadLibraryA("Kernel32.dll");
  kernel32_ = kernel32;
  if (kernel32)
    resolved_ = GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection") &&
                GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection");
}

Wow64Info::~Wow64Info() {
  if (kernel32_) FreeLibrary(static_cast<HMODULE>(kernel32_));
}

}  // namespace nssenv
