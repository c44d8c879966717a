// Another process that wants the key: waits for its lock.
//   pinui_lock_probe <device name> <milliseconds>
// Exit code 0 when the lock came within the time, 1 when it did not, 2 on
// a usage error.
#include <cstdlib>

#include "keydevice/session/KeyLock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto timeout = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  keydevice::KeyLockHandle lock = keydevice::LockKeyByName(argv[1], timeout);
  if (lock == nullptr) return 1;
  keydevice::UnlockKey(lock);
  return 0;
}
