// The key lock: a named mutex per key, shared by SignBridge and KeyInfoCom
// in every process of the session, held around every sequence of exchanges
// with the key. It is recursive for the owning thread; each LockKey needs
// its own UnlockKey.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

using KeyLockHandle = void*;

// Every caller in the system waits this long (KeyLockTimeoutMs), 5 minutes.
inline constexpr std::uint32_t kKeyLockTimeoutMs = 300000;
std::uint32_t KeyLockTimeoutMs();
// Tests shorten the wait of the operations that take the lock themselves.
void SetKeyLockTimeoutForTests(std::uint32_t milliseconds);

inline constexpr char kKeyLockNamePrefix[] = "ASP_82404A3EFDB45A61AE30BA098AE07D_";

// The lock's name for a device name: the prefix, then the device name
// without its first four characters (the "\\?\" of a device path). False
// when the name has nothing after those four or does not fit.
bool KeyLockName(const char* deviceName, char* output, std::size_t capacity);

// Waits for the lock while dispatching the thread's window messages; a
// timeout of 0 waits without limit. A lock abandoned by a dead owner counts
// as obtained. Null on timeout or failure; a device name too short to name
// a lock sets the thread's last error to ERROR_INVALID_NAME.
KeyLockHandle LockKey(const KeySession* session, std::uint32_t timeoutMs);
KeyLockHandle LockKeyByName(const char* deviceName, std::uint32_t timeoutMs);

// Releases the lock and closes the handle; null is ignored. Returns 0.
std::uint32_t UnlockKey(KeyLockHandle lock);

}  // namespace keydevice
