// GetSN and the key lock: while another process holds the lock of the only
// key, a page's GetSN waits without a word to the key, and answers as soon
// as the lock is free.
//
// That GetSN has reached the lock is read from the diagnostic log (switched
// on for the test): opening the key to check its label is the last thing
// it does before it waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/keyinfocom/KeysimBench.h"
#include "tests/keyinfocom/PageScript.h"
#include "tests/keyinfocom/RegisteredServer.h"

namespace {

::testing::Environment* const registeredServer = ::testing::AddGlobalTestEnvironment(new RegisteredServer);

constexpr char kCspName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";
constexpr char kKeyLockPrefix[] = "ASP_82404A3EFDB45A61AE30BA098AE07D_";
constexpr char kLogDirectory[] = "C:\\zklogfile";
constexpr char kTransportLog[] = "C:\\zklogfile\\TSPLogFile.txt";

// The log switched on for the test; what was there before stays.
class TransportLog {
 public:
  TransportLog() : created_(CreateDirectoryA(kLogDirectory, nullptr) != 0) {}
  ~TransportLog() {
    if (!created_) return;
    DeleteFileA(kTransportLog);
    DeleteFileA("C:\\zklogfile\\UMLogFile.txt");
    RemoveDirectoryA(kLogDirectory);
  }
  // Whether a line of the given process holds the text.
  static bool Has(DWORD processId, const std::string& text) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "[pid=%04lu,", static_cast<unsigned long>(processId));
    std::ifstream in(kTransportLog, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (line.find(pid) != std::string::npos && line.find(text) != std::string::npos) return true;
    return false;
  }
  // The log's last lines, for a failure message.
  static std::string Tail() {
    std::ifstream in(kTransportLog, std::ios::binary);
    std::string line, tail[12];
    std::size_t count = 0;
    while (std::getline(in, line)) tail[count++ % 12] = line;
    std::string text;
    for (std::size_t i = count > 12 ? count - 12 : 0; i < count; ++i) text += tail[i % 12] + "\n";
    return text;
  }

 private:
  bool created_;
};

TEST(KeyInfoComKeyLock, GetSnWaitsForTheKeyLockAndAnswersOnceItIsFree) {
  KeysimBench bench;
  ASSERT_TRUE(bench.Open("kic-lock")) << "KEYSIM_PORT_FILE names no running keysimd";
  const std::string id = bench.Add("personalised", "hid", {"serial=QJ2024LOCK01"});
  ASSERT_FALSE(id.empty()) << bench.LastMessage();
  const auto keys = bench.Keys();
  ASSERT_EQ(1u, keys.size());
  ASSERT_GT(keys[0].path.size(), 4u);

  // The lock as any holder takes it: the prefix and the device path less
  // its "\\?\".
  const std::string lockName = kKeyLockPrefix + keys[0].path.substr(4);
  HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
  ASSERT_NE(nullptr, lock);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock, 10000));

  TransportLog log;
  ASSERT_TRUE(bench.ClearTrace());
  PageScript page;
  ASSERT_TRUE(page.Start());

  bool atTheLock = false;
  for (int i = 0; i < 1200 && !atTheLock && page.Running(); ++i) {
    Sleep(50);
    atTheLock = TransportLog::Has(page.ProcessId(), "THidTSP::OpenDevice]");
  }
  EXPECT_TRUE(atTheLock) << "the page's GetSN (pid " << page.ProcessId()
                         << ") never opened the key; the transport log ends:\n"
                         << TransportLog::Tail();
  // Time enough for a GetSN that ignored the lock to talk to the key and
  // answer.
  Sleep(1500);
  EXPECT_TRUE(page.Running()) << "GetSN answered while another process held the key lock";
  const auto whileHeld = bench.Trace();
  EXPECT_TRUE(whileHeld.empty()) << whileHeld.size() << " exchange(s) while the key lock was held, first "
                                 << (whileHeld.empty() ? "" : whileHeld[0].command);

  ReleaseMutex(lock);
  CloseHandle(lock);
  std::string output;
  EXPECT_TRUE(page.Finish(120000, &output));
  EXPECT_EQ(std::string(kCspName) + "\nQJ2024LOCK01\n", output);
  EXPECT_FALSE(bench.Trace().empty());
}

}  // namespace
