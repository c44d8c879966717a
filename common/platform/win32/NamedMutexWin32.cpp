// The secret cache creates, takes, releases and closes its mutex on every
// protected exchange, so nothing here may allocate: CreateMutexA converts the
// name in a buffer of the calling thread, the handle is the kernel's own, and
// the low-integrity descriptor is built once per process. A browser's
// low-integrity process must be able to open the mutex a medium-integrity
// process created first, or it would go on unsynchronised.
#include "common/platform/NamedMutex.h"

#include <windows.h>

#include "common/platform/win32/LowIntegrityObjects.h"

namespace platform {

MutexHandle CreateNamedMutex(const char* name) {
  if (!name) return nullptr;
  return CreateMutexA(win32::LowIntegrityAttributes(), FALSE, name);
}

MutexWait WaitNamedMutex(MutexHandle mutex, std::uint32_t timeoutMs) {
  if (!mutex) return MutexWait::Failed;
  switch (WaitForSingleObject(static_cast<HANDLE>(mutex), timeoutMs)) {
    case WAIT_OBJECT_0: return MutexWait::Acquired;
    case WAIT_ABANDONED: return MutexWait::Abandoned;
    case WAIT_TIMEOUT: return MutexWait::TimedOut;
    default: return MutexWait::Failed;
  }
}

void ReleaseNamedMutex(MutexHandle mutex) {
  if (mutex) ReleaseMutex(static_cast<HANDLE>(mutex));
}

void CloseNamedMutex(MutexHandle mutex) {
  if (mutex) CloseHandle(static_cast<HANDLE>(mutex));
}

}  // namespace platform
