#include "common/platform/posix/ShmObjectName.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace platform::posix {

bool ShmObjectName(const char* kind, const char* name, char (&objectName)[kShmObjectNameCapacity]) {
  objectName[0] = '\0';
  if (!kind || !name) return false;
  // Room for the leading "/" and the NUL is outside the NAME_MAX characters.
  constexpr std::size_t kLast = kShmObjectNameCapacity - 1;
  std::size_t length = 1;
  auto append = [&](const char* text, std::size_t count) {
    if (length + count > kLast) return false;
    std::memcpy(objectName + length, text, count);
    length += count;
    return true;
  };
  bool fits = append(kind, std::strlen(kind));
  for (const char* c = name; fits && *c; ++c) {
    if (*c == '%')
      fits = append("%25", 3);
    else if (*c == '/')
      fits = append("%2F", 3);
    else
      fits = append(c, 1);
  }
  if (!fits) {
    objectName[0] = '\0';
    return false;
  }
  objectName[0] = '/';
  objectName[length] = '\0';
  return true;
}

int FlockRetrying(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace platform::posix
