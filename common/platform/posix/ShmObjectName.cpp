#include "common/platform/posix/ShmObjectName.h"

#include <sys/file.h>

#include <cerrno>
#include <climits>

namespace platform::posix {

std::string ShmObjectName(const char* kind, const char* name) {
  if (!kind || !name) return {};
  std::string object = "/";
  object += kind;
  for (const char* c = name; *c; ++c) {
    if (*c == '%')
      object += "%25";
    else if (*c == '/')
      object += "%2F";
    else
      object += *c;
  }
  if (object.size() - 1 > NAME_MAX) return {};
  return object;
}

int FlockRetrying(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace platform::posix
