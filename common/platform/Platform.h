// The thin operating-system layer under the portable code. One header per
// service; a Win32 implementation (the product) and a POSIX one (native tests).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct LocalTime {
  int hour;
  int minute;
  int second;
  long millisecond;
};

// Existence only, no access rights: the log is switched on by a directory.
bool DirectoryExists(const char* path);

LocalTime GetLocalTimeNow();
long CurrentProcessId();
long CurrentThreadId();

// "C:\zklogfile" on Windows. Native builds read ZK_LOG_DIR once, so tests can
// point the log elsewhere; SetLogDirectoryForTests overrides it.
const char* LogDirectory();
void SetLogDirectoryForTests(const char* path);
extern const char kPathSeparator;

// Overwrites a buffer in a way the optimiser may not drop.
void SecureWipe(void* buffer, std::size_t length);

}  // namespace platform
