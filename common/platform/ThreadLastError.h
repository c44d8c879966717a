// The calling thread's last-error value (GetLastError on Windows), for the
// few interfaces whose callers read it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kErrorInvalidName = 123;  // ERROR_INVALID_NAME

void SetThreadLastError(std::uint32_t error);
std::uint32_t ThreadLastError();

}  // namespace platform
