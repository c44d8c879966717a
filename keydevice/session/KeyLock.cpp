#include "keydevice/session/KeyLock.h"

#include <cstdio>
#include <cstring>

#include "common/platform/PumpingMutex.h"
#include "common/platform/ThreadLastError.h"

namespace keydevice {
namespace {

// The "\\?\" that starts every device path.
constexpr std::size_t kSkippedCharacters = 4;
constexpr std::size_t kLockNameCapacity = sizeof kKeyLockNamePrefix + kDevicePathCapacity;

std::uint32_t lockTimeoutMs = kKeyLockTimeoutMs;

}  // namespace

std::uint32_t KeyLockTimeoutMs() { return lockTimeoutMs; }
void SetKeyLockTimeoutForTests(std::uint32_t milliseconds) { lockTimeoutMs = milliseconds; }

bool KeyLockName(const char* deviceName, char* output, std::size_t capacity) {
  if (!deviceName || !output) return false;
  const std::size_t length = strnlen(deviceName, kDevicePathCapacity);
  if (length <= kSkippedCharacters || length >= kDevicePathCapacity) return false;
  const int written =
      std::snprintf(output, capacity, "%s%s", kKeyLockNamePrefix, deviceName + kSkippedCharacters);
  return written > 0 && static_cast<std::size_t>(written) < capacity;
}

KeyLockHandle LockKey(const KeySession* session, std::uint32_t timeoutMs) {
  if (!session) return nullptr;
  return LockKeyByName(session->deviceName, timeoutMs);
}

KeyLockHandle LockKeyByName(const char* deviceName, std::uint32_t timeoutMs) {
  if (!deviceName) return nullptr;
  char name[kLockNameCapacity];
  if (!KeyLockName(deviceName, name, sizeof name)) {
    platform::SetThreadLastError(platform::kErrorInvalidName);
    return nullptr;
  }
  platform::PumpingMutexHandle mutex = platform::OpenPumpingMutex(name);
  if (!mutex) return nullptr;
  const std::uint32_t wait = timeoutMs == 0 ? platform::kWaitForever : timeoutMs;
  switch (platform::WaitPumpingMutex(mutex, wait)) {
    case platform::MutexWait::Acquired:
    case platform::MutexWait::Abandoned:
      return mutex;
    case platform::MutexWait::TimedOut:
    case platform::MutexWait::Failed:
      break;
  }
  platform::ClosePumpingMutex(mutex);
  return nullptr;
}

std::uint32_t UnlockKey(KeyLockHandle lock) {
  if (!lock) return 0;
  platform::ReleasePumpingMutex(lock);
  platform::ClosePumpingMutex(lock);
  return 0;
}

}  // namespace keydevice
