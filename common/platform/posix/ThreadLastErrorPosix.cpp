#include "common/platform/ThreadLastError.h"

namespace platform {
namespace {
thread_local std::uint32_t lastError = 0;
}

void SetThreadLastError(std::uint32_t error) { lastError = error; }
std::uint32_t ThreadLastError() { return lastError; }

}  // namespace platform
