// The key lock between processes under Wine: two processes hammer one
// simulated key (keysimd) through VerifyPin and SendApdu; the key's trace
// must show every locked sequence whole. A process killed while it holds
// the lock leaves it abandoned, which the next one takes as obtained.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "keydevice/session/KeyLock.h"
#include "keysim/client/KeysimClient.h"

namespace session_wine {
namespace {

using keysim::client::ControlClient;

std::string BenchForThisTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("keydevice.") + info->test_suite_name() + "." + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '-';
  return name.substr(0, 64);
}

std::string HammerPath() {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  std::string path(module, length);
  return path.substr(0, path.find_last_of('\\') + 1) + "keydevice_key_hammer.exe";
}

class KeyProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
    bench = BenchForThisTest();
    ASSERT_TRUE(control.Connect(port, bench));
    ASSERT_TRUE(control.Reset());
    ASSERT_TRUE(control.AddKey("personalised", "hid", {}, &keyId)) << control.LastMessage();
    std::vector<keysim::client::KeyLine> keys;
    ASSERT_TRUE(control.Keys(&keys));
    ASSERT_EQ(keys.size(), 1u);
    path = keys[0].path;
  }
  void TearDown() override {
    for (PROCESS_INFORMATION& process : started) {
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }

  HANDLE Start(const std::string& arguments) {
    std::string command = "\"" + HammerPath() + "\" " + std::to_string(port) + " " + bench + " " +
                          arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return nullptr;
    started.push_back(process);
    return process.hProcess;
  }

  static DWORD ExitCodeAfter(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process, &code);
    return code;
  }

  std::vector<std::string> TraceCommands() {
    std::vector<keysim::client::TraceLine> trace;
    EXPECT_TRUE(control.Trace(&trace));
    std::vector<std::string> commands;
    for (const auto& line : trace) commands.push_back(line.command);
    return commands;
  }

  std::uint16_t port = 0;
  std::string bench;
  std::string keyId;
  std::string path;
  ControlClient control;
  std::vector<PROCESS_INFORMATION> started;
};

// The commands that must follow each other directly when the lock holds:
// the PIN form question, the challenge and VERIFY; a file's SELECT and its
// READ BINARY.
int Interleavings(const std::vector<std::string>& commands, int* verifies) {
  int broken = 0;
  *verifies = 0;
  auto next = [&](std::size_t i, std::size_t step) {
    return i + step < commands.size() ? commands[i + step] : std::string();
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    if (command == "00A400000200EF") {
      if (next(i, 1) != "0084000008" || next(i, 2).rfind("042000", 0) != 0) ++broken;
    } else if (command.rfind("042000", 0) == 0 && command.size() > 10) {
      ++*verifies;
      if (i < 2 || commands[i - 1] != "0084000008" || commands[i - 2] != "00A400000200EF")
        ++broken;
    } else if (command == "00A40000020001") {
      if (next(i, 1) != "00B000004C") ++broken;
    } else if (command == "00A40000020003") {
      if (next(i, 1) != "00B0000020") ++broken;
    }
  }
  return broken;
}

// The detector itself: sequences cut by another process's command count.
TEST(InterleavingDetector, FindsCommandsOfAnotherSequenceInBetween) {
  int verifies = 0;
  EXPECT_EQ(Interleavings({"00A400000200EF", "0084000008", "0420000008AA", "00A40000020001",
                           "00B000004C"},
                          &verifies),
            0);
  EXPECT_EQ(verifies, 1);
  EXPECT_EQ(Interleavings({"00A400000200EF", "00A400000200EF", "0084000008", "0084000008",
                           "0420000008AA", "0420000108BB"},
                          &verifies),
            4);
  EXPECT_EQ(Interleavings({"00A40000020001", "00A40000020003", "00B000004C", "00B0000020"},
                          &verifies),
            2);
}

TEST_F(KeyProcesses, TwoProcessesNeverInterleaveInsideTheLock) {
  constexpr int kIterations = 100;
  HANDLE a = Start("hammer A " + std::to_string(kIterations));
  HANDLE b = Start("hammer B " + std::to_string(kIterations));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ExitCodeAfter(a), 0u);
  EXPECT_EQ(ExitCodeAfter(b), 0u);
  int verifies = 0;
  EXPECT_EQ(Interleavings(TraceCommands(), &verifies), 0);
  EXPECT_EQ(verifies, 2 * kIterations);
}

TEST_F(KeyProcesses, KilledHolderDoesNotBlockTheNextProcess) {
  const std::string eventName = "Local\\" + bench + "-held";
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(held, nullptr);
  HANDLE holder = Start("hold " + eventName);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(WaitForSingleObject(held, 60000), WAIT_OBJECT_0);

  // Held: a short wait gives up.
  EXPECT_EQ(keydevice::LockKeyByName(path.c_str(), 200), nullptr);
  TerminateProcess(holder, 9);
  WaitForSingleObject(holder, INFINITE);

  // Abandoned by its dead owner: obtained.
  keydevice::KeyLockHandle lock = keydevice::LockKeyByName(path.c_str(), 10000);
  EXPECT_NE(lock, nullptr);
  keydevice::UnlockKey(lock);
  HANDLE next = Start("hammer B 3");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(ExitCodeAfter(next), 0u);
  CloseHandle(held);
}

// A second process finds the session key the first one negotiated in the
// secret cache, confirms it with three commands and exchanges no new one.
TEST_F(KeyProcesses, SecondProcessReusesTheCachedSessionKey) {
  const std::string eventName = "Local\\" + bench + "-opened";
  HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(Start("idle " + eventName), nullptr);
  ASSERT_EQ(WaitForSingleObject(opened, 60000), WAIT_OBJECT_0);
  CloseHandle(opened);

  ASSERT_TRUE(control.ClearTrace());
  HANDLE second = Start("hammer B 1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeAfter(second), 0u);
  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control.Trace(&trace));
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0].command, "80F2030001");
  EXPECT_EQ(trace[1].command, "80F4020000");
  EXPECT_EQ(trace[2].command, "00840000");
  EXPECT_TRUE(trace[2].wrapped);
  EXPECT_TRUE(trace[3].wrapped);
  for (const auto& line : trace) {
    EXPECT_NE(line.command.substr(0, 8), "80F40100") << "a new session key was exchanged";
    EXPECT_NE(line.command, "80F4000087");
  }
}

// The PIN dialogs run on the thread that waits for the key: their messages
// must keep flowing. The holder lets go only once the waiting thread has
// dispatched a message posted to its window, so the wait ends only if it
// pumps.
std::atomic<bool> messageDispatched{false};

LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7) {
    messageDispatched = true;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(KeyLockWait, DispatchesTheWaitingThreadsMessages) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = RecordingWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "KeyLockWaitTestWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  const std::string device = "\\\\?\\hid#vid_14d6&pid_3002#pumptest-" +
                             std::to_string(GetCurrentProcessId());
  messageDispatched = false;
  std::atomic<int> holding{0};  // 1 held, -1 not obtained
  std::thread holder([&] {
    keydevice::KeyLockHandle lock = keydevice::LockKeyByName(device.c_str(), 10000);
    holding = lock ? 1 : -1;
    while (lock && !messageDispatched) Sleep(5);
    keydevice::UnlockKey(lock);
  });
  while (holding == 0) Sleep(5);
  ASSERT_EQ(holding, 1);
  PostMessageA(window, WM_APP + 7, 0, 0);
  // Without pumping the holder never lets go and this wait gives up.
  keydevice::KeyLockHandle lock = keydevice::LockKeyByName(device.c_str(), 20000);
  EXPECT_NE(lock, nullptr);
  EXPECT_TRUE(messageDispatched);
  keydevice::UnlockKey(lock);
  holder.join();
  DestroyWindow(window);
}

}  // namespace
}  // namespace session_wine
