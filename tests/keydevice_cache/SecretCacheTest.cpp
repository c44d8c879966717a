// The secret cache within one process: slots, probes, buffers, clearing, the
// encoding at rest, refusals and the mutex that may time out.
#include "keydevice/cache/SecretCache.h"

#include "common/platform/NamedMutex.h"
#include "common/platform/SharedSection.h"
#include "keydevice/cache/CacheLayout.h"

#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
using cachetest::Contains;
using cachetest::RawSection;
using cachetest::ReadText;
using cachetest::UniqueDevicePath;
using cachetest::WriteText;
using keydevice::CacheClear;
using keydevice::CacheRead;
using keydevice::kCacheSlotBytes;

constexpr char kSessionKey[] = "00112233445566778899AABBCCDDEEFF";

class PinSlot : public ::testing::TestWithParam<int> {};

TEST_P(PinSlot, WriteReadClear) {
  const int slot = GetParam();
  const std::string path = UniqueDevicePath("slots");
  ASSERT_EQ(WriteText(path, "24680", slot), 1);
  const int neighbour = slot == 7 ? 6 : slot + 1;
  ASSERT_EQ(WriteText(path, "13579", neighbour), 1);

  EXPECT_EQ(ReadText(path, slot), "24680");
  ASSERT_EQ(CacheClear(path.c_str(), slot), 1);
  EXPECT_EQ(ReadText(path, slot), "<none>");
  EXPECT_EQ(ReadText(path, neighbour), "13579");

  // A cleared slot is 0xFF throughout and can be written again.
  const auto raw = RawSection(path);
  for (std::size_t i = 0; i < kCacheSlotBytes; ++i)
    ASSERT_EQ(raw[kCacheSlotBytes * slot + i], 0xFF) << "byte " << i;
  ASSERT_EQ(WriteText(path, "11", slot), 1);
  EXPECT_EQ(ReadText(path, slot), "11");
}

INSTANTIATE_TEST_SUITE_P(Slots, PinSlot, ::testing::Range(1, 8));

TEST(SecretCache, SessionKeyRoundTripAndCallerBufferWiped) {
  const std::string path = UniqueDevicePath("session");
  std::string key = kSessionKey;
  ASSERT_EQ(keydevice::CacheWrite(path.c_str(), reinterpret_cast<unsigned char*>(key.data()),
                                  key.size(), 0),
            1);
  EXPECT_EQ(key, std::string(32, '\0'));
  EXPECT_EQ(ReadText(path, 0), kSessionKey);
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, nullptr, 0), 1);
}

// A new section holds zeros, not 0xFF: the probe sees a "key" until slot 0
// has been cleared.
TEST(SecretCache, SlotZeroProbeOnAFreshSection) {
  const std::string path = UniqueDevicePath("probe");
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, nullptr, 0), 0);  // no section yet
  ASSERT_EQ(WriteText(path, "1234", 1), 1);
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, nullptr, 0), 1);
  ASSERT_EQ(CacheClear(path.c_str(), 0), 1);
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, nullptr, 0), 0);
}

TEST(SecretCache, SmallBufferGetsTheStoredCount) {
  const std::string path = UniqueDevicePath("small");
  ASSERT_EQ(WriteText(path, "123456", 1), 1);
  // 7 block bytes pad to 8: 16 hex digits of cipher text are stored.
  unsigned char out[64];
  std::size_t count = 15;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 1), 0);
  EXPECT_EQ(count, 16u);
  count = 0;
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, &count, 1), 0);
  EXPECT_EQ(count, 16u);
  count = 16;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 1), 1);
  EXPECT_EQ(count, 6u);

  ASSERT_EQ(WriteText(path, kSessionKey, 0), 1);
  count = 31;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 0), 0);
  EXPECT_EQ(count, 32u);
}

TEST(SecretCache, SameSecretTwiceRestsDifferentlyAndReadsTheSame) {
  const std::string path = UniqueDevicePath("twice");
  ASSERT_EQ(WriteText(path, "777777", 1), 1);
  ASSERT_EQ(WriteText(path, kSessionKey, 0), 1);
  const auto first = RawSection(path);
  ASSERT_EQ(WriteText(path, "777777", 1), 1);
  ASSERT_EQ(WriteText(path, kSessionKey, 0), 1);
  const auto second = RawSection(path);
  EXPECT_NE(cachetest::Bytes(first.begin(), first.begin() + 128),
            cachetest::Bytes(second.begin(), second.begin() + 128));
  EXPECT_NE(cachetest::Bytes(first.begin() + 128, first.begin() + 256),
            cachetest::Bytes(second.begin() + 128, second.begin() + 256));
  EXPECT_EQ(ReadText(path, 1), "777777");
  EXPECT_EQ(ReadText(path, 0), kSessionKey);
}

TEST(SecretCache, NothingRestsInPlain) {
  const std::string path = UniqueDevicePath("plain");
  const std::string pin = "PIN=zq81-Kw3m-9Tx4-Lp0a";  // 23 bytes, the longest that fits
  ASSERT_EQ(WriteText(path, pin, 3), 1);
  ASSERT_EQ(WriteText(path, kSessionKey, 0), 1);
  const auto raw = RawSection(path);
  for (std::size_t i = 0; i + 4 <= pin.size(); ++i)
    EXPECT_FALSE(Contains(raw, pin.substr(i, 4))) << pin.substr(i, 4);
  for (std::size_t i = 0; i + 4 <= sizeof kSessionKey - 1; i += 2)
    EXPECT_FALSE(Contains(raw, std::string(kSessionKey).substr(i, 4)));
  EXPECT_EQ(ReadText(path, 3), pin);
}

TEST(SecretCache, ClearingSlotZeroRemovesEveryPin) {
  const std::string path = UniqueDevicePath("clear0");
  ASSERT_EQ(WriteText(path, kSessionKey, 0), 1);
  ASSERT_EQ(WriteText(path, "1111", 1), 1);
  ASSERT_EQ(WriteText(path, "2222", 5), 1);
  ASSERT_EQ(CacheClear(path.c_str(), 0), 1);
  EXPECT_EQ(ReadText(path, 1), "<none>");
  EXPECT_EQ(ReadText(path, 5), "<none>");
  EXPECT_EQ(CacheRead(path.c_str(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(RawSection(path), cachetest::Bytes(keydevice::kCacheSectionBytes, 0xFF));
}

// A slot holds 63 secret bytes after its header: a PIN of 24 bytes or more
// encrypts to 64 hex digits and is refused, not written into the next slot.
TEST(SecretCache, PinTooLongForTheSlotIsRefused) {
  const std::string path = UniqueDevicePath("long");
  ASSERT_EQ(WriteText(path, "2222", 2), 1);
  const auto before = RawSection(path);
  EXPECT_EQ(WriteText(path, std::string(24, '9'), 1), 0);
  EXPECT_EQ(WriteText(path, std::string(127, '9'), 1), 0);
  EXPECT_EQ(WriteText(path, std::string(200, '9'), 1), 0);
  EXPECT_EQ(RawSection(path), before);
  EXPECT_EQ(ReadText(path, 2), "2222");
  EXPECT_EQ(WriteText(path, std::string(23, '9'), 1), 1);
  EXPECT_EQ(ReadText(path, 1), std::string(23, '9'));
  // Slot 0 takes 64 bytes at most.
  EXPECT_EQ(WriteText(path, std::string(65, 'A'), 0), 0);
}

TEST(SecretCache, RefusedPinDoesNotCreateTheSection) {
  const std::string path = UniqueDevicePath("nocreate");
  EXPECT_EQ(WriteText(path, std::string(30, '1'), 1), 0);
  EXPECT_TRUE(RawSection(path).empty());
}

TEST(SecretCache, AbsentSectionReadsAndClearsNothing) {
  const std::string path = UniqueDevicePath("absent");
  unsigned char out[64];
  std::size_t count = sizeof out;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 1), 0);
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 0), 0);
  EXPECT_EQ(CacheClear(path.c_str(), 0), 0);
  EXPECT_EQ(CacheClear(path.c_str(), 1), 0);
}

TEST(SecretCache, BadArgumentsAndSlotsAreRefused) {
  const std::string path = UniqueDevicePath("args");
  unsigned char secret[4] = {'1', '2', '3', '4'};
  EXPECT_EQ(keydevice::CacheWrite(nullptr, secret, 4, 1), 0);
  EXPECT_EQ(keydevice::CacheWrite(path.c_str(), nullptr, 4, 1), 0);
  EXPECT_EQ(keydevice::CacheWrite(path.c_str(), secret, 0, 1), 0);
  for (int slot : {-1, 8, 100}) {
    EXPECT_EQ(keydevice::CacheWrite(path.c_str(), secret, 4, slot), 0) << slot;
    EXPECT_EQ(ReadText(path, slot), "<none>") << slot;
    EXPECT_EQ(CacheClear(path.c_str(), slot), 0) << slot;
  }
  EXPECT_TRUE(RawSection(path).empty());
  EXPECT_EQ(CacheRead(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(CacheClear(nullptr, 0), 0);
}

// The section is named after the device path without "\\?\": both spellings
// reach the same cache.
TEST(SecretCache, DevicePathPrefixIsNotPartOfTheName) {
  const std::string path = UniqueDevicePath("prefix");
  ASSERT_EQ(WriteText(path, "4321", 1), 1);
  EXPECT_EQ(ReadText(path.substr(4), 1), "4321");
  EXPECT_STREQ(keydevice::CacheSectionName("\\\\?\\hid#x"), "hid#x");
  EXPECT_STREQ(keydevice::CacheSectionName("hid#x"), "hid#x");
}

// Another process may write anything into the section: a slot marked for
// another slot, or a count running past the slot, reads as absent.
TEST(SecretCache, ForeignOrDamagedSlotReadsAsAbsent) {
  const std::string path = UniqueDevicePath("damaged");
  ASSERT_EQ(WriteText(path, "5555", 7), 1);
  ASSERT_EQ(WriteText(path, "6666", 6), 1);
  ASSERT_TRUE(cachetest::PokeSection(path, 7 * kCacheSlotBytes + 1, 200));
  ASSERT_TRUE(cachetest::PokeSection(path, 6 * kCacheSlotBytes, 5));
  unsigned char out[256];
  std::size_t count = sizeof out;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 7), 0);
  count = sizeof out;
  EXPECT_EQ(CacheRead(path.c_str(), out, &count, 6), 0);
}

// A cache mutex held elsewhere past the wait does not block the operation.
TEST(SecretCache, MutexHeldElsewhereIsWaitedForThenIgnored) {
  const std::string path = UniqueDevicePath("mutex");
  const std::string mutexName =
      std::string(keydevice::CacheSectionName(path.c_str())) + keydevice::kCacheMutexSuffix;
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;
  bool held = false;
  bool done = false;
  std::thread holder([&] {
    platform::MutexHandle mutex = platform::CreateNamedMutex(mutexName.c_str());
    const bool owned = platform::WaitNamedMutex(mutex, 1000) == platform::MutexWait::Acquired;
    {
      std::lock_guard<std::mutex> guard(lock);
      held = owned;
      ready = true;
    }
    changed.notify_all();
    std::unique_lock<std::mutex> wait(lock);
    changed.wait(wait, [&] { return done; });
    platform::ReleaseNamedMutex(mutex);
    platform::CloseNamedMutex(mutex);
  });
  {
    std::unique_lock<std::mutex> wait(lock);
    changed.wait(wait, [&] { return ready; });
    EXPECT_TRUE(held);
  }
  keydevice::SetCacheMutexWaitForTests(50);
  EXPECT_EQ(WriteText(path, "9090", 1), 1);
  EXPECT_EQ(ReadText(path, 1), "9090");
  EXPECT_EQ(CacheClear(path.c_str(), 1), 1);
  keydevice::SetCacheMutexWaitForTests(keydevice::kCacheMutexWaitMs);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  changed.notify_all();
  holder.join();
}

}  // namespace
