// The key lock between threads (each thread stands for a process: the lock
// is a named mutex, and threads hold their own handles just as processes
// do), its recursion on one thread, and its name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/platform/ThreadLastError.h"
#include "keydevice/session/KeyLock.h"

namespace session_test {
namespace {

using keydevice::KeyLockHandle;
using keydevice::LockKeyByName;
using keydevice::UnlockKey;

std::string DeviceName(const char* tag) {
  return std::string("\\\\?\\hid#vid_14d6&pid_3002#locktest-") + std::to_string(getpid()) + "-" +
         tag;
}

TEST(KeyLockName, PrefixThenTheDeviceNameWithoutItsFirstFourCharacters) {
  char name[400];
  ASSERT_TRUE(keydevice::KeyLockName("\\\\?\\hid#vid_14d6&pid_3002#7&1&0&0001#{4d1e}", name,
                                     sizeof name));
  EXPECT_STREQ(name, "ASP_82404A3EFDB45A61AE30BA098AE07D_hid#vid_14d6&pid_3002#7&1&0&0001#{4d1e}");
}

TEST(KeyLockName, NamesWithNothingAfterThePrefixAreInvalid) {
  keydevice::KeySession session;
  platform::SetThreadLastError(0);
  EXPECT_EQ(keydevice::LockKey(&session, 100), nullptr);  // empty device name
  EXPECT_EQ(platform::ThreadLastError(), platform::kErrorInvalidName);
  platform::SetThreadLastError(0);
  EXPECT_EQ(LockKeyByName("\\\\?\\", 100), nullptr);
  EXPECT_EQ(platform::ThreadLastError(), platform::kErrorInvalidName);
  EXPECT_EQ(keydevice::LockKey(nullptr, 100), nullptr);
  EXPECT_EQ(UnlockKey(nullptr), 0u);
}

// The session's device name is all that LockKey uses.
TEST(KeyLock, SessionAndNameTakeTheSameLock) {
  const std::string device = DeviceName("same");
  keydevice::KeySession session;
  std::strcpy(session.deviceName, device.c_str());
  KeyLockHandle held = keydevice::LockKey(&session, 1000);
  ASSERT_NE(held, nullptr);
  KeyLockHandle other = nullptr;
  std::thread([&] { other = LockKeyByName(device.c_str(), 50); }).join();
  EXPECT_EQ(other, nullptr);
  UnlockKey(held);
}

TEST(KeyLock, AnotherHolderMakesTheWaitTimeOut) {
  const std::string device = DeviceName("timeout");
  KeyLockHandle held = LockKeyByName(device.c_str(), 1000);
  ASSERT_NE(held, nullptr);
  KeyLockHandle other = reinterpret_cast<KeyLockHandle>(1);
  std::thread([&] { other = LockKeyByName(device.c_str(), 50); }).join();
  EXPECT_EQ(other, nullptr);
  UnlockKey(held);
  std::thread([&] {
    other = LockKeyByName(device.c_str(), 1000);
    UnlockKey(other);
  }).join();
  EXPECT_NE(other, nullptr);
}

TEST(KeyLock, OwningThreadTakesItAgainAndReleasesOnce) {
  const std::string device = DeviceName("recursive");
  KeyLockHandle outer = LockKeyByName(device.c_str(), 1000);
  ASSERT_NE(outer, nullptr);
  KeyLockHandle inner = LockKeyByName(device.c_str(), 1000);
  ASSERT_NE(inner, nullptr);
  UnlockKey(inner);
  // Still held by the outer acquisition.
  KeyLockHandle other = nullptr;
  std::thread([&] { other = LockKeyByName(device.c_str(), 50); }).join();
  EXPECT_EQ(other, nullptr);
  UnlockKey(outer);
  std::thread([&] {
    other = LockKeyByName(device.c_str(), 1000);
    UnlockKey(other);
  }).join();
  EXPECT_NE(other, nullptr);
}

TEST(KeyLock, TimeoutZeroWaitsUntilTheHolderReleases) {
  const std::string device = DeviceName("unlimited");
  KeyLockHandle held = LockKeyByName(device.c_str(), 1000);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> obtained{false};
  std::thread waiter([&] {
    KeyLockHandle lock = LockKeyByName(device.c_str(), 0);
    obtained = lock != nullptr;
    UnlockKey(lock);
  });
  // Beyond the 50 ms a timed wait would have given up after in the test above.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(obtained);
  UnlockKey(held);
  waiter.join();
  EXPECT_TRUE(obtained);
}

TEST(KeyLock, DifferentKeysDoNotExcludeEachOther) {
  KeyLockHandle first = LockKeyByName(DeviceName("first").c_str(), 1000);
  KeyLockHandle second = nullptr;
  std::thread([&] {
    second = LockKeyByName(DeviceName("second").c_str(), 50);
    UnlockKey(second);
  }).join();
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  UnlockKey(first);
}

}  // namespace
}  // namespace session_test
