// Another process that wants the key: waits for its lock, or holds it.
//   pinui_lock_probe <device name> <milliseconds>
//     Exit code 0 when the lock came within the time, 1 when it did not.
//   pinui_lock_probe hold <device name> <held event> <release event>
//     Takes the lock, sets the held event, keeps the lock until the release
//     event is set (or 120 s pass), then releases it. Exit code 0, or 1 when
//     the lock or the events could not be had.
// Exit code 2 on a usage error.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "keydevice/session/KeyLock.h"

namespace {

int Hold(const char* deviceName, const char* heldName, const char* releaseName) {
  HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, heldName);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, releaseName);
  if (held == nullptr || release == nullptr) return 1;
  keydevice::KeyLockHandle lock = keydevice::LockKeyByName(deviceName, 60000);
  if (lock == nullptr) return 1;
  SetEvent(held);
  WaitForSingleObject(release, 120000);
  keydevice::UnlockKey(lock);
  CloseHandle(held);
  CloseHandle(release);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3], argv[4]);
  if (argc != 3) return 2;
  const auto timeout = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  keydevice::KeyLockHandle lock = keydevice::LockKeyByName(argv[1], timeout);
  if (lock == nullptr) return 1;
  keydevice::UnlockKey(lock);
  return 0;
}
