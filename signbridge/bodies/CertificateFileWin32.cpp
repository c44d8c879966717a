/*
 * Writes the DER bytes to the fixed file in the temporary folder and has the shell open it; any
 * failed step returns silently before the shell is asked.
 */
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "signbridge/bodies/CertificateFile.h"

namespace {

bool WriteWhole(const char* path, const unsigned char* der, std::uint32_t length) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure, so a truncated file is never opened.
  const bool whole = WriteFile(file, der, length, &written, nullptr) && written == length;
  CloseHandle(file);
  return whole;
}

}  // namespace

void ShowCertificateFile(const unsigned char* der, std::uint32_t length) {
  char folder[MAX_PATH] = {};
  const DWORD folderLength = GetTempPathA(sizeof folder, folder);
  // A result at or above the buffer size is the size GetTempPathA needed, so the folder path did
  // not fit.
  if (folderLength == 0 || folderLength >= sizeof folder) return;
  char path[MAX_PATH];
  if (std::snprintf(path, sizeof path, "%s%s", folder, kCertificateFileName) >= static_cast<int>(sizeof path)) return;
  if (!WriteWhole(path, der, length)) return;
  ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}
