#include <cstdio>

#include "nssenv/platform/NssPath.h"

namespace nssenv {

bool NssPathFromSystem(const char* path, char* output, std::size_t capacity) {
  const int length = std::snprintf(output, capacity, "%s", path);
  return length >= 0 && static_cast<std::size_t>(length) < capacity;
}

}  // namespace nssenv
