// Named mutexes shared by every process of the user's session.
#pragma once

#include <cstdint>

namespace platform {

// Opaque; null means no mutex.
using MutexHandle = void*;

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

enum class MutexWait {
  Acquired,
  Abandoned,  // acquired, but its last owner ended without releasing it
  TimedOut,
  Failed,
};

// Creates the mutex or opens the existing one (not owned). Null on failure.
MutexHandle CreateNamedMutex(const char* name);

// Waits up to timeoutMs (kWaitForever: no limit) for ownership.
MutexWait WaitNamedMutex(MutexHandle mutex, std::uint32_t timeoutMs);

// Gives up ownership taken by WaitNamedMutex.
void ReleaseNamedMutex(MutexHandle mutex);

// Closes the handle; the mutex itself lives while any process holds one.
void CloseNamedMutex(MutexHandle mutex);

}  // namespace platform
