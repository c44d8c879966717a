#include "common/platform/PumpingMutex.h"

#include <windows.h>

#include "common/platform/win32/LowIntegrityObjects.h"

namespace platform {

PumpingMutexHandle OpenPumpingMutex(const char* name) {
  if (!name) return nullptr;
  // The key lock is shared with browsers' low-integrity processes.
  return CreateMutexA(win32::LowIntegrityAttributes(), FALSE, name);
}

MutexWait WaitPumpingMutex(PumpingMutexHandle mutex, std::uint32_t timeoutMs) {
  if (!mutex) return MutexWait::Failed;
  HANDLE handle = static_cast<HANDLE>(mutex);
  for (;;) {
    // MWMO_INPUTAVAILABLE: messages already queued but not yet removed wake
    // the wait again, so a burst is worked off one message per wake-up.
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &handle, timeoutMs, QS_ALLINPUT,
                                                    MWMO_INPUTAVAILABLE);
    switch (woken) {
      case WAIT_OBJECT_0: return MutexWait::Acquired;
      case WAIT_ABANDONED_0: return MutexWait::Abandoned;
      case WAIT_TIMEOUT: return MutexWait::TimedOut;
      case WAIT_OBJECT_0 + 1: {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageA(&message);
        }
        break;
      }
      default: return MutexWait::Failed;
    }
  }
}

void ReleasePumpingMutex(PumpingMutexHandle mutex) {
  if (mutex) ReleaseMutex(static_cast<HANDLE>(mutex));
}

void ClosePumpingMutex(PumpingMutexHandle mutex) {
  if (mutex) CloseHandle(static_cast<HANDLE>(mutex));
}

}  // namespace platform
