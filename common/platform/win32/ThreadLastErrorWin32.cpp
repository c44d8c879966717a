#include "common/platform/ThreadLastError.h"

#include <windows.h>

namespace platform {

void SetThreadLastError(std::uint32_t error) { SetLastError(error); }
std::uint32_t ThreadLastError() { return GetLastError(); }

}  // namespace platform
