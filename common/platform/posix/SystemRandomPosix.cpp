#include "common/platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool FillSystemRandom(unsigned char* output, std::size_t length) {
  if (!output || length == 0) return false;
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = getrandom(output + filled, length - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace platform
