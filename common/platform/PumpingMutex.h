// Named mutexes waited for while the waiting thread's window messages keep
// flowing: the key lock is taken on the thread that runs the PIN dialogs.
#pragma once

#include <cstdint>

#include "common/platform/NamedMutex.h"

namespace platform {

// Opaque; null means no mutex.
using PumpingMutexHandle = void*;

// Creates the mutex or opens the existing one (not owned). Null on failure.
PumpingMutexHandle OpenPumpingMutex(const char* name);

// Waits up to timeoutMs (kWaitForever: no limit) for ownership. Each window
// message that arrives meanwhile is removed and dispatched, one per wake-up,
// and the wait starts again with the full timeout. Ownership is recursive
// for the owning thread, also across handles: each successful wait needs
// its own release.
MutexWait WaitPumpingMutex(PumpingMutexHandle mutex, std::uint32_t timeoutMs);

// Gives up one level of ownership taken through this handle.
void ReleasePumpingMutex(PumpingMutexHandle mutex);

// Closes the handle; the mutex itself lives while any process holds one.
void ClosePumpingMutex(PumpingMutexHandle mutex);

}  // namespace platform
