#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "foxregtool/AddonCopy.h"
#include "foxregtool/PathWalk.h"
#include "nssenv/NssConsole.h"

namespace foxregtool {
namespace {

using nssenv::kStandardOutput;
using nssenv::Print;

// Reads the whole file; a read that returns nothing ends it early.
DWORD ReadAll(HANDLE file, unsigned char* buffer, DWORD size) {
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + total, size - total, &read, nullptr) || read == 0) break;
    total += read;
  }
  return total;
}

bool WriteAll(HANDLE file, const unsigned char* buffer, DWORD size) {
  DWORD total = 0;
  while (total < size) {
    DWORD written = 0;
    if (!WriteFile(file, buffer + total, size - total, &written, nullptr) || written == 0)
      return false;
    total += written;
  }
  return true;
}

}  // namespace

bool CreateDirs(const char* path) {
  char folder[MAX_PATH * 4];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof folder) return false;
  std::memcpy(folder, path, length + 1);
  // Each separator after the drive ends one folder to make; the last part
  // is the file.
  return ForEachSeparator(
      path, [](unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; },
      [&folder, path](std::size_t i) {
        if (i < 3) return true;
        folder[i] = '\0';
        const bool made = CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
        folder[i] = path[i];
        return made;
      });
}

bool CopyPackage(const char* source, const char* target) {
  HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Print(kStandardOutput, "open file error!\n");
    SetLastError(error);
    return false;
  }
  const DWORD size = GetFileSize(in, nullptr);
  // An empty package still gets a buffer, so that it copies as empty.
  auto* buffer = size == INVALID_FILE_SIZE
                     ? nullptr
                     : static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
  if (!buffer) {
    const DWORD error = GetLastError();
    CloseHandle(in);
    Print(kStandardOutput, "malloc error!\n");
    SetLastError(error);
    return false;
  }
  ReadAll(in, buffer, size);
  bool copied = false;
  DWORD error = 0;
  HANDLE out =
      CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    Print(kStandardOutput, "create file error!\n");
  } else {
    copied = WriteAll(out, buffer, size);
    error = GetLastError();
    CloseHandle(out);
  }
  CloseHandle(in);
  std::free(buffer);
  SetLastError(error);
  return copied;
}

}  // namespace foxregtool
