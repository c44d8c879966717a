#include "envcheck/client/ProductFiles.h"

#include <cstring>

namespace envcheck {

bool FolderOfPath(const char* path, char* folder, std::size_t capacity) {
  const char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(slash - path) + 1;
  if (length + 1 > capacity) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

}  // namespace envcheck
