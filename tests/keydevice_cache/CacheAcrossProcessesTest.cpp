// The cache shared between processes: a second process (the helper) writes,
// reads and holds sections; a section lives exactly as long as some process
// holds it.
#include "keydevice/cache/SecretCache.h"

#include "common/platform/SharedSection.h"

#include "CacheTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace {
using cachetest::RawSection;
using cachetest::ReadText;
using cachetest::UniqueDevicePath;
using cachetest::WriteText;
using testproc::ChildProcess;

const std::string& Helper() {
  static const std::string path = testproc::SiblingProgram("keydevice_cache_helper");
  return path;
}

// Starts a helper that writes `secret` into `slot` and holds the section.
void StartHolder(ChildProcess& child, const std::string& path, int slot, const std::string& secret) {
  ASSERT_TRUE(child.Start(Helper(), {"hold", path, std::to_string(slot), secret}));
  ASSERT_EQ(child.ReadLine(), "ready");
}

TEST(CacheAcrossProcesses, ReaderSeesTheWritersSecretsAndKeepsNothingAlive) {
  const std::string path = UniqueDevicePath("shared");
  ChildProcess holder;
  StartHolder(holder, path, 1, "314159");
  EXPECT_EQ(ReadText(path, 1), "314159");
  EXPECT_EQ(keydevice::CacheRead(path.c_str(), nullptr, nullptr, 0), 1);  // fresh section: zeros
  // This process only read: when the creator ends, the section ends.
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_TRUE(RawSection(path).empty());
  EXPECT_EQ(ReadText(path, 1), "<none>");
  EXPECT_EQ(keydevice::CacheRead(path.c_str(), nullptr, nullptr, 0), 0);
}

TEST(CacheAcrossProcesses, SecondWriterAddsToTheSectionWithoutKeepingIt) {
  const std::string path = UniqueDevicePath("second");
  ChildProcess creator;
  StartHolder(creator, path, 2, "2718");
  // This process opens the existing section to write; it does not become a
  // holder.
  ASSERT_EQ(WriteText(path, "1414", 3), 1);
  ChildProcess reader;
  ASSERT_TRUE(reader.Start(Helper(), {"read", path, "3", "1414"}));
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(creator.Finish(), 0);
  EXPECT_TRUE(RawSection(path).empty());
}

TEST(CacheAcrossProcesses, OtherProcessReadsWhatThisOneCreated) {
  const std::string path = UniqueDevicePath("created-here");
  ASSERT_EQ(WriteText(path, "00112233445566778899AABBCCDDEEFF", 0), 1);
  ASSERT_EQ(WriteText(path, "8642", 4), 1);
  ChildProcess pin;
  ASSERT_TRUE(pin.Start(Helper(), {"read", path, "4", "8642"}));
  EXPECT_EQ(pin.Finish(), 0);
  ChildProcess sessionKey;
  ASSERT_TRUE(sessionKey.Start(Helper(), {"read", path, "0", "00112233445566778899AABBCCDDEEFF"}));
  EXPECT_EQ(sessionKey.Finish(), 0);
  ChildProcess wrongPin;
  ASSERT_TRUE(wrongPin.Start(Helper(), {"read", path, "4", "8643"}));
  EXPECT_EQ(wrongPin.Finish(), 1);
  // The creator, this process, still holds the section after all of that.
  EXPECT_EQ(ReadText(path, 4), "8642");
}

// Any holder keeps the section: here this process holds a handle while the
// creator ends, and the section goes with the handle.
TEST(CacheAcrossProcesses, SectionLivesUntilTheLastHolderLetsGo) {
  const std::string path = UniqueDevicePath("last-holder");
  ChildProcess creator;
  StartHolder(creator, path, 1, "5050");
  platform::SectionHandle held = platform::OpenSharedSection(
      keydevice::CacheSectionName(path.c_str()), platform::SectionAccess::Read);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(creator.Finish(), 0);
  EXPECT_EQ(ReadText(path, 1), "5050");
  platform::CloseSharedSection(held);
  EXPECT_TRUE(RawSection(path).empty());
}

// A creator that dies without closing anything takes the section with it.
TEST(CacheAcrossProcesses, SectionEndsWithAKilledCreator) {
  const std::string path = UniqueDevicePath("killed");
  ChildProcess creator;
  StartHolder(creator, path, 1, "6060");
  EXPECT_EQ(ReadText(path, 1), "6060");
  creator.Kill();
  EXPECT_TRUE(RawSection(path).empty());
  EXPECT_EQ(ReadText(path, 1), "<none>");
  // The next writer starts a fresh section.
  ASSERT_EQ(WriteText(path, "7070", 2), 1);
  EXPECT_EQ(ReadText(path, 1), "<none>");
  EXPECT_EQ(ReadText(path, 2), "7070");
}

}  // namespace
