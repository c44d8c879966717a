/*
 * POSIX versions of the directory test, local time, process and thread identifiers, log directory
 * setting and buffer wiping. The getter and the test override share one log directory string,
 * which is read from the environment on first use.
 */
#include "common/platform/Platform.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

const char kPathSeparator = '/';

namespace {
std::string& LogDirectoryStorage() {
  static std::string directory = [] {
    const char* configured = std::getenv("ZK_LOG_DIR");
    // An unset or empty ZK_LOG_DIR falls back to /tmp/zklogfile.
    return std::string(configured && *configured ? configured : "/tmp/zklogfile");
  }();
  return directory;
}
}  // namespace

bool DirectoryExists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

LocalTime GetLocalTimeNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm broken;
  localtime_r(&now.tv_sec, &broken);
  // Milliseconds come from the same clock reading's nanoseconds, truncated: 123456789 ns gives
  // 123.
  return {broken.tm_hour, broken.tm_min, broken.tm_sec, now.tv_nsec / 1000000};
}

long CurrentProcessId() { return static_cast<long>(getpid()); }
long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

const char* LogDirectory() { return LogDirectoryStorage().c_str(); }
// A null path stores an empty string instead of keeping the previous directory.
void SetLogDirectoryForTests(const char* path) { LogDirectoryStorage() = path ? path : ""; }

void SecureWipe(void* buffer, std::size_t length) {
  if (buffer) explicit_bzero(buffer, length);
}

}  // namespace platform
