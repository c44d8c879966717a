#include <windows.h>

#include "nssenv/platform/NssPath.h"

namespace nssenv {

bool NssPathFromSystem(const char* path, char* output, std::size_t capacity) {
  if (capacity == 0) return false;
  constexpr int kWideSize = 2048;
  wchar_t wide[kWideSize];
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kWideSize);
  if (wideLength == 0) return false;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, output, static_cast<int>(capacity), nullptr,
                             nullptr) != 0;
}

}  // namespace nssenv
