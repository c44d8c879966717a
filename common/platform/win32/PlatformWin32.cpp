#include "common/platform/Platform.h"

#include <windows.h>

namespace platform {

const char kPathSeparator = '\\';

bool DirectoryExists(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

LocalTime GetLocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wHour, now.wMinute, now.wSecond, static_cast<long>(now.wMilliseconds)};
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }
long CurrentThreadId() { return static_cast<long>(GetCurrentThreadId()); }

const char* LogDirectory() { return "C:\\zklogfile"; }

// The Windows build never moves its log.
void SetLogDirectoryForTests(const char*) {}

void SecureWipe(void* buffer, std::size_t length) {
  if (buffer) SecureZeroMemory(buffer, length);
}

}  // namespace platform
