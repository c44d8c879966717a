/*
 * Holds what the dialog tests share: modal calls run on threads of their own, lookups of those
 * threads' windows and texts, one control connection to the key simulator with keys plugged into
 * the current key session, and reads of what a key or the process left behind (the key's command
 * trace, its secret-cache section, the cached PIN, the log files). SetUpTestSuite must run before
 * any key is plugged, since it sets the bench environment and installs the process MSP. SetUp
 * resets the simulator for each test, and TearDown disconnects the key and removes the log
 * directory.
 */
#include "KeyDialogFixture.h"

#include <cstdio>
#include <cstdlib>

#include "Screens.h"
#include "UiThreadDialog.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/pin/PinCache.h"
#include "pinui/resources/ResourceIds.h"
#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"
#include "pinui/text/UiText.h"

namespace pinui_test {

// One connection, shared by every test of the program.
keysim::client::ControlClient KeyDialogTest::control;

namespace {
// The number of bytes of the cache section that are mapped and copied. UserPinSlot cuts bytes 128
// to 255 out of it.
constexpr std::size_t kCacheSectionBytes = 1024;
}  // namespace

ModalCall::ModalCall(std::function<INT_PTR()> call) : call_(std::move(call)) {
  // The thread starts at once. If CreateThread fails, thread_ stays null and Wait then always
  // returns false.
  thread_ = CreateThread(nullptr, 0, &ModalCall::Run, this, 0, &threadId_);
}

ModalCall::~ModalCall() {
  if (thread_ == nullptr) return;
  // A dialog left open by a failed test: close every window of the thread.
  for (int round = 0; round < 50 && !Wait(200); ++round)
    for (HWND window : ThreadWindows(threadId_)) PostMessageA(window, WM_CLOSE, 0, 0);
  // Reached once the thread has ended, or after up to 50 waits of 200 ms, each followed by
  // WM_CLOSE to every visible window of the thread.
  CloseHandle(thread_);
}

DWORD WINAPI ModalCall::Run(void* self) {
  auto* me = static_cast<ModalCall*>(self);
  // Written on the call's thread. result() is meaningful only after Wait has returned true.
  me->result_ = me->call_();
  return 0;
}

bool ModalCall::Wait(DWORD timeoutMs) {
  return thread_ != nullptr && WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
}

namespace {
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  // Only visible windows are kept. Returning TRUE lets the enumeration go on over all the thread's
  // top-level windows.
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}
}  // namespace

std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::vector<HWND> windows;
  EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND WaitForThreadWindow(DWORD threadId, const std::string& title, DWORD timeoutMs) {
  HWND found = nullptr;
  // The wait's outcome is not used. On a timeout, found stays null, and the caller sees that.
  WaitUntil(
      [&] {
        for (HWND window : ThreadWindows(threadId))
          if (WindowText(window) == title) {
            found = window;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

std::string UiText(int id) {
  char text[1024] = {};
  pinui::LoadUiText(id, text, sizeof text);
  return text;
}

std::string UiTextWith(int id, int arg) {
  char text[1100] = {};
  // The UI text is the format string, so the number of arguments must match its placeholders.
  // snprintf cuts any longer output at 1100 bytes.
  std::snprintf(text, sizeof text, UiText(id).c_str(), arg);
  return text;
}

std::string UiTextWith(int id, int arg0, int arg1) {
  char text[1100] = {};
  std::snprintf(text, sizeof text, UiText(id).c_str(), arg0, arg1);
  return text;
}

void KeyDialogTest::SetUpTestSuite() {
  // A static flag, because gtest calls this once per suite. It keeps later suites from connecting
  // again or installing a second MSP. A failed ASSERT leaves it false.
  static bool ready = false;
  if (ready) return;
  std::uint16_t port = 0;
  ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
  // One bench of keys for the program, chosen before the device connects.
  ASSERT_EQ(0, _putenv_s("KEYSIM_BENCH", "pinui-dialogs"));
  // Set, like the bench, before Connect and before the device API below is built.
  ASSERT_EQ(0, _putenv_s("KEYSIM_SLEEP_SCALE", "0"));
  ASSERT_TRUE(control.Connect(port, "pinui-dialogs"));
  // Static so that the installed MSP outlives the suite.
  static keydevice::MSP msp(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();
  ready = true;
}

void KeyDialogTest::SetUp() { ASSERT_TRUE(control.Reset()) << control.LastMessage(); }

void KeyDialogTest::TearDown() {
  keydevice::DisconnectKey();
  SwitchLogOff();
}

void KeyDialogTest::PlugKey(const std::string& profile, const std::vector<std::string>& options) {
  ASSERT_TRUE(control.AddKey(profile, "hid", options, &keyId)) << control.LastMessage();
  // Exactly one key must be found: the one just added to a reset simulator.
  ASSERT_EQ(1u, keydevice::ConnectKey());
  ASSERT_NE(nullptr, keydevice::CurrentKeySession());
}

keydevice::KeySession* KeyDialogTest::session() const { return keydevice::CurrentKeySession(); }

bool KeyDialogTest::PinVerifiedOnKey() {
  keydevice::KeyLockHandle lock = keydevice::LockKey(session(), 10000);
  unsigned char info[2] = {};
  std::uint32_t length = sizeof info;
  const std::uint32_t sw = keydevice::GetPinInfo(session(), 0, info, &length);
  keydevice::UnlockKey(lock);
  // Verified means bit 0 of the second status byte is set. Any non-zero status word, or a length
  // other than 2, counts as not verified.
  return sw == 0 && length == 2 && (info[1] & 0x01) != 0;
}

std::uint32_t KeyDialogTest::VerifyOnKey(const std::string& pin) {
  return keydevice::VerifyPin(session(), 1, 0, reinterpret_cast<const unsigned char*>(pin.data()),
                              pin.size());
}

}  // namespace pinui_test

namespace pinui_test {

void TypeInto(HWND field, const std::string& characters) {
  // lParam 1 is a repeat count of one. The cast to unsigned char keeps bytes above 0x7F from
  // becoming negative.
  for (char c : characters) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(c), 1);
}

HWND FocusOf(DWORD threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(threadId, &info)) return nullptr;
  return info.hwndFocus;
}

std::string TakeTip(DWORD threadId, const char* screenName) {
  HWND tip = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : ThreadWindows(threadId))
          if (GetDlgItem(window, IDC_TIP_TEXT) != nullptr) {
            tip = window;
            return true;
          }
        return false;
      },
      20000);
  if (tip == nullptr) return "";
  const std::string text = WindowText(GetDlgItem(tip, IDC_TIP_TEXT));
  if (screenName != nullptr) RequestScreenshot(screenName, tip);
  // Closed with IDOK, then awaited until it is gone, so that a following TakeTip cannot find the
  // same window.
  PostMessageA(tip, WM_COMMAND, IDOK, 0);
  WaitUntil([&] { return !IsWindow(tip); });
  return text;
}

void SwitchLogOff() {
  // Only these two files are deleted. RemoveDirectoryA fails, and leaves the directory, if
  // anything else is in it.
  for (const char* file : {"C:\\zklogfile\\UMLogFile.txt", "C:\\zklogfile\\TSPLogFile.txt"})
    DeleteFileA(file);
  RemoveDirectoryA("C:\\zklogfile");
}

void SwitchLogOn() {
  SwitchLogOff();
  // Turning the log off first means the directory starts out empty.
  CreateDirectoryA("C:\\zklogfile", nullptr);
}

std::string AllLogText() {
  std::string all;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA("C:\\zklogfile\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return all;
  do {
    // Subdirectories, "." and ".." among them, are skipped.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = std::string("C:\\zklogfile\\") + found.cFileName;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
    std::fclose(f);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return all;
}

const Arrival kOkAgain{WM_COMMAND, IDOK}, kCancel{WM_COMMAND, IDCANCEL}, kCloseMark{WM_COMMAND, IDC_CLOSE_MARK},
    kCloseRequest{WM_CLOSE, 0};

void KeyDialogTest::SubmitWhileTheLockIsHeld(HWND window, QueueMark& mark, ModalCall& dialog,
                                             const std::string& ins, const std::vector<Arrival>& during) {
  ASSERT_TRUE(control.ClearTrace());
  KeyLockHolder other(session()->deviceName);
  ASSERT_TRUE(other.holding());
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  for (const Arrival& a : during) PostMessageA(window, a.message, a.command, 0);
  // QueueMark::Reached is expected to report that the dialog's thread is still dispatching
  // messages while the lock is held.
  ASSERT_TRUE(mark.Reached()) << "the dialog's thread dispatches while it waits";
  EXPECT_FALSE(dialog.Finished());
  EXPECT_EQ(0, CommandsSent(ins));
  ASSERT_TRUE(other.Release());
}

int KeyDialogTest::CommandsSent(const std::string& ins) {
  std::vector<keysim::client::TraceLine> trace;
  // -1 when the trace cannot be read, so the result differs from a count of 0.
  if (!control.Trace(&trace)) return -1;
  int count = 0;
  for (const auto& line : trace)
    if (line.keyId == keyId && line.command.size() >= 4 && line.command.compare(2, 2, ins) == 0)
      ++count;
  return count;
}

std::string KeyDialogTest::CacheSection() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE,
                                    keydevice::CacheSectionName(session()->deviceName));
  // "" when no section exists under the device's name.
  if (mapping == nullptr) return "";
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kCacheSectionBytes);
  std::string bytes;
  if (view != nullptr) {
    // Copies exactly kCacheSectionBytes, so the mapped section must be at least that large.
    bytes.assign(static_cast<const char*>(view), kCacheSectionBytes);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return bytes;
}

std::string KeyDialogTest::UserPinSlot() {
  const std::string section = CacheSection();
  // "" when the section is missing or could not be viewed.
  return section.size() == kCacheSectionBytes ? section.substr(128, 128) : "";
}

std::string KeyDialogTest::CachedPin() {
  unsigned char pin[64] = {};
  std::size_t length = sizeof pin;
  // "" unless the read returns 1. On success, length holds the number of bytes read.
  if (keydevice::PinCacheRead(session(), keydevice::kUserPinCacheSlot, pin, &length) != 1) return "";
  return std::string(reinterpret_cast<const char*>(pin), length);
}

namespace {
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    // High nibble first, in upper case: byte 0x3A gives "3A".
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}
}  // namespace

void KeyDialogTest::ExpectNoPinAtRest(const std::vector<std::string>& pins) {
  const std::string logs = AllLogText();
  EXPECT_FALSE(logs.empty()) << "the log was not written";
  const std::string section = CacheSection();
  ASSERT_EQ(kCacheSectionBytes, section.size()) << "no cache section";
  // Slot 1 (the verify path's) is encrypted and spread; the rest is checked
  // whole, as is the slot.
  for (const std::string& pin : pins) {
    EXPECT_EQ(std::string::npos, logs.find(pin)) << pin;
    // The hexadecimal form catches a PIN that was logged as a byte dump.
    EXPECT_EQ(std::string::npos, logs.find(Hex(pin))) << pin;
    EXPECT_EQ(std::string::npos, section.find(pin)) << pin;
  }
}

}  // namespace pinui_test
