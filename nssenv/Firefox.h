// Where Firefox is installed and which profile it uses by default.
#pragma once

#include <cstddef>

namespace nssenv {

enum FirefoxKind { FF_NOT_INSTALLED = 1, FF_32BIT = 2, FF_64BIT = 3 };

int GetFirefoxInfo();
// Fills the process's profilePath from firefoxFolder\profiles.ini (empty
// when no profile is found).
void FindDefaultProfile(const char* firefoxFolder);
// The Firefox folder of the current user: %APPDATA%\Mozilla\Firefox.
void FirefoxFolder(char* folder, std::size_t capacity);

// Full path of fileName in the system folder (the native one when native
// is 1, the 32-bit one otherwise); its length, or 0 when absent or too long.
int GetModulePathName(const char* fileName, char* output, std::size_t capacity, int native);

// Resolves the file-system redirection pair of Kernel32 when the program
// loads; only its answer on the Windows kind is used.
class Wow64Info {
 public:
  Wow64Info();
  ~Wow64Info();
  Wow64Info(const Wow64Info&) = delete;
  Wow64Info& operator=(const Wow64Info&) = delete;
  bool Is64BitWindows() const { return true; }  // the system runs on 64-bit Windows only
  bool HasRedirectionFunctions() const { return resolved_; }

 private:
  void* kernel32_ = nullptr;
  bool resolved_ = false;
};

}  // namespace nssenv
