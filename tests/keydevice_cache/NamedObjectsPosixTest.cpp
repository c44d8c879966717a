// The POSIX named objects under the secret cache, where they differ from
// Windows kernel objects in how they are built: one process's handles share
// a descriptor per mutex name and keep it between calls, handles come from a
// small pool, and names must still vanish with their last user.
#include "common/platform/NamedMutex.h"
#include "common/platform/SharedSection.h"
#include "keydevice/cache/SecretCache.h"

#include "CacheTestSupport.h"
#include "ChildProcess.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
using platform::MutexHandle;
using platform::MutexWait;

std::string UniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return std::string("posix-objects-") + what + "-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

// Shared-memory objects whose names contain `text`.
int ShmObjectsNaming(const std::string& text) {
  int count = 0;
  if (DIR* directory = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(directory))
      if (std::string(entry->d_name).find(text) != std::string::npos) ++count;
    closedir(directory);
  }
  return count;
}

MutexWait WaitOnOtherThread(const std::string& name, std::uint32_t timeoutMs) {
  MutexWait result = MutexWait::Failed;
  std::thread([&] {
    MutexHandle other = platform::CreateNamedMutex(name.c_str());
    result = platform::WaitNamedMutex(other, timeoutMs);
    platform::CloseNamedMutex(other);
  }).join();
  return result;
}

// A child made by fork() from a process that already uses the name shares
// that process's descriptor; it must still be ordered against its parent,
// both ways, and a child that ends holding the mutex leaves it free.
TEST(NamedMutexPosix, ForkedChildIsOrderedAgainstItsParent) {
  const std::string name = UniqueName("fork");
  MutexHandle mine = platform::CreateNamedMutex(name.c_str());
  ASSERT_EQ(platform::WaitNamedMutex(mine, 1000), MutexWait::Acquired);

  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MutexHandle its = platform::CreateNamedMutex(name.c_str());
    char report = platform::WaitNamedMutex(its, 100) == MutexWait::TimedOut ? 'w' : 'x';
    (void)!write(toParent[1], &report, 1);
    char go;
    (void)!read(toChild[0], &go, 1);  // the parent has released
    report = platform::WaitNamedMutex(its, 5000) == MutexWait::Acquired ? 'a' : 'x';
    (void)!write(toParent[1], &report, 1);
    (void)!read(toChild[0], &go, 1);
    _exit(0);  // still owning it
  }
  char report = 0;
  ASSERT_EQ(read(toParent[0], &report, 1), 1);
  EXPECT_EQ(report, 'w');  // the parent owned it
  platform::ReleaseNamedMutex(mine);
  const char go = 'g';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  ASSERT_EQ(read(toParent[0], &report, 1), 1);
  EXPECT_EQ(report, 'a');
  EXPECT_EQ(platform::WaitNamedMutex(mine, 50), MutexWait::TimedOut);  // the child owns it
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(platform::WaitNamedMutex(mine, 1000), MutexWait::Acquired);
  platform::CloseNamedMutex(mine);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// More names owned at once than a process keeps descriptors for: each still
// excludes another handle, and each is free again once released.
TEST(NamedMutexPosix, ManyNamesOwnedAtOnceStillExclude) {
  std::vector<std::string> names;
  std::vector<MutexHandle> owned;
  for (int i = 0; i < 40; ++i) {
    names.push_back(UniqueName("many"));
    owned.push_back(platform::CreateNamedMutex(names.back().c_str()));
    ASSERT_EQ(platform::WaitNamedMutex(owned.back(), 1000), MutexWait::Acquired) << i;
  }
  for (int i : {0, 15, 16, 39}) EXPECT_EQ(WaitOnOtherThread(names[i], 20), MutexWait::TimedOut) << i;
  for (MutexHandle handle : owned) platform::CloseNamedMutex(handle);
  for (int i : {0, 15, 16, 39}) EXPECT_EQ(WaitOnOtherThread(names[i], 1000), MutexWait::Acquired) << i;
}

// Two processes use a key's cache, one after the other and then at once;
// when both have ended, neither the section nor the mutex name is left.
TEST(NamedObjectsPosix, CacheLeavesNoNamesOnceItsUsersEnd) {
  const std::string path = cachetest::UniqueDevicePath("no-names-left");
  const std::string name = keydevice::CacheSectionName(path.c_str());
  const std::string helper = testproc::SiblingProgram("keydevice_cache_helper");
  testproc::ChildProcess holder;
  ASSERT_TRUE(holder.Start(helper, {"hold", path, "1", "4321"}));
  ASSERT_EQ(holder.ReadLine(), "ready");
  testproc::ChildProcess reader;
  ASSERT_TRUE(reader.Start(helper, {"read", path, "1", "4321"}));
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(ShmObjectsNaming(name), 2);  // the holder keeps both
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_EQ(ShmObjectsNaming(name), 0);
}

// Creators keep their sections, more at once than the handle pool holds;
// every one stays readable.
TEST(NamedObjectsPosix, MoreKeptSectionsThanPooledHandles) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(cachetest::UniqueDevicePath("kept"));
    ASSERT_EQ(cachetest::WriteText(paths.back(), std::to_string(1000 + i), 1), 1) << i;
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(cachetest::ReadText(paths[i], 1), std::to_string(1000 + i));
}

}  // namespace
