/*
 * Provides the shared environment fixture and a dialog watcher. SetUp resets the PC, opens a
 * keysimd bench named after the running test and loads SignBridge. TearDown unloads it first, then
 * checks that no CSP handle is open and that neither known PIN is in the raw log. PlugKey keeps
 * the key's id in key_, which AddCert and CertOf pass to the bench, so a key must be plugged
 * before either is called. DialogWatcher polls on its own thread for dialogs of the thread that
 * built it and closes each with OK.
 */
#include "EnvironmentFixture.h"

#include <cstdio>

#include "keysim/card/KeyValues.h"
#include "pinui/resources/ResourceIds.h"
#include "tests/signbridge/UmLog.h"

namespace envcheck_test {
namespace {

constexpr int kTextCapacity = 1024;

std::string WindowText(HWND window) {
  char text[kTextCapacity] = {};
  // Text longer than 1023 characters is cut short, and the buffer always ends in a terminator.
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A visible dialog of the thread: a TipBox, or a message box of the
// system's.
BOOL CALLBACK FindDialog(HWND window, LPARAM context) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  // "#32770" is the system's dialog class, which TipBoxes and message boxes both use; returning
  // FALSE stops the enumeration at the first match.
  if (IsWindowVisible(window) && std::string(className) == "#32770") {
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::string UtcFromNow(long long minutes) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // FILETIME counts 100 ns ticks, so a minute is 600,000,000. For minutes = -5 the product wraps
  // as an unsigned value, and adding it takes 3,000,000,000 ticks off.
  ticks.QuadPart += static_cast<ULONGLONG>(minutes * 600000000LL);
  FILETIME then{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc;
  FileTimeToSystemTime(&then, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                utc.wMinute, utc.wSecond);
  return text;
}

void EnvironmentTest::SetUp() {
  client_pc::Reset();
  benchName_ = std::string("envcheck_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // After the 9-character "envcheck_" prefix, only the first 55 characters of the test name count.
  benchName_ = benchName_.substr(0, 64);
  ASSERT_TRUE(bench_.Open(benchName_)) << "KEYSIM_PORT_FILE names no keysimd";
  umlog::SwitchOn();
  ASSERT_TRUE(library_.Load());
}

void EnvironmentTest::TearDown() {
  // Unloading comes first, so the handle count and the log are read after whatever the library
  // does while it unloads.
  library_.Unload();
  EXPECT_EQ(OpenCspHandles(), 0) << "a flow left CSP handles open";
  const std::string log = umlog::RawText();
  for (const char* pin : {keysim::values::kChangedUserPin, keysim::values::kInitialPin})
    EXPECT_EQ(log.find(pin), std::string::npos) << "the log holds a PIN";
  umlog::SwitchOff();
  client_pc::Reset();
}

void EnvironmentTest::ResetBench() { ASSERT_TRUE(bench_.Open(benchName_)); }

void EnvironmentTest::PlugKey(const std::string& profile, const std::vector<std::string>& options) {
  key_ = bench_.AddKey(profile, options);
  ASSERT_FALSE(key_.empty()) << profile;
}

void EnvironmentTest::AddCert(const std::string& container, const std::string& spec, const std::string& algorithm,
                              int bits, const std::string& notBefore, const std::string& notAfter) {
  // Windows tells certificates apart by issuer and serial number.
  static unsigned serial = 0x5100;
  char serialWord[32];
  // The counter is static, so serials keep rising across every test in the process: the first
  // certificate gets 5101 hex, the next 5102.
  std::snprintf(serialWord, sizeof serialWord, " serial=%X", ++serial);
  std::string words = "ADD " + key_ + " " + container + " " + spec + " " + algorithm + " " + std::to_string(bits) + serialWord;
  if (!notBefore.empty()) words += " notbefore=" + notBefore;
  if (!notAfter.empty()) words += " notafter=" + notAfter;
  // The bench answers an empty string on success; any other answer is shown together with the
  // command.
  ASSERT_EQ(bench_.Csp(words), "") << words;
}

Bytes EnvironmentTest::CertOf(const std::string& container, const std::string& spec) {
  return bench_.Certificate(key_, container, spec);
}

unsigned EnvironmentTest::Driver(int index) {
  int length = 256;
  char buffer[256];
  return library_.DriverInfo(index, buffer, &length);
}

unsigned EnvironmentTest::DriverText(int index, int capacity, std::string* text, int* outLen) {
  // Eight guard bytes past the capacity show a write beyond it.
  std::vector<char> buffer(static_cast<std::size_t>(capacity < 0 ? 0 : capacity) + 8, '#');
  *outLen = capacity;
  // *outLen goes in as the capacity and comes back as the call sets it. For capacity 4 the buffer
  // holds 12 bytes, and the last 8 stay '#' unless the call writes past 4.
  const unsigned code = library_.DriverInfo(index, capacity < 0 ? nullptr : buffer.data(), outLen);
  text->assign(buffer.data(), buffer.size());
  return code;
}

DialogWatcher::DialogWatcher(HMODULE module) : module_(module), threadId_(GetCurrentThreadId()) {
  // Manual-reset, so once it is set, every later wait in Watch returns at once.
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &DialogWatcher::Watch, this, 0, nullptr);
}

DialogWatcher::~DialogWatcher() {
  SetEvent(stop_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(stop_);
}

DWORD WINAPI DialogWatcher::Watch(void* self) {
  auto* watcher = static_cast<DialogWatcher*>(self);
  while (WaitForSingleObject(watcher->stop_, 20) == WAIT_TIMEOUT) {
    HWND dialog = nullptr;
    EnumThreadWindows(watcher->threadId_, FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) continue;
    if (HWND tipText = GetDlgItem(dialog, IDC_TIP_TEXT)) {
      watcher->text = WindowText(tipText);
      const HICON shown = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_TIP_ICON, STM_GETICON, 0, 0));
      // LoadIconA returns the same shared handle for the same icon resource, so equal handles mean
      // the success mark is shown.
      watcher->successIcon =
          shown != nullptr && shown == LoadIconA(watcher->module_, MAKEINTRESOURCEA(IDI_SUCCESS_MARK));
      ++watcher->seen;
    } else {
      ++watcher->systemBoxes;
    }
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (IsWindow(dialog)) Sleep(10);
  }
  return 0;
}

}  // namespace envcheck_test
