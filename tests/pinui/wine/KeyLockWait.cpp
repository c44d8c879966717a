#include "KeyLockWait.h"

#include <string>

#include "UiThreadDialog.h"

namespace pinui_test {
namespace {
constexpr char kHeldEvent[] = "PinUiKeyLockHeld";
constexpr char kReleaseEvent[] = "PinUiKeyLockRelease";
constexpr char kMarkClass[] = "PinUiQueueMark";
constexpr UINT kMarkMessage = WM_APP + 7;
}  // namespace

KeyLockHolder::KeyLockHolder(const char* deviceName) {
  held_ = CreateEventA(nullptr, TRUE, FALSE, kHeldEvent);
  release_ = CreateEventA(nullptr, TRUE, FALSE, kReleaseEvent);
  ResetEvent(held_);
  ResetEvent(release_);
  std::string command = "\"" + ProgramDirectory() + "pinui_lock_probe.exe\" hold \"" +
                        deviceName + "\" " + kHeldEvent + " " + kReleaseEvent;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process_))
    return;
  HANDLE waits[] = {held_, process_.hProcess};
  holding_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
}

KeyLockHolder::~KeyLockHolder() {
  Release();
  CloseHandle(held_);
  CloseHandle(release_);
}

bool KeyLockHolder::Release() {
  if (process_.hProcess == nullptr) return false;
  SetEvent(release_);
  DWORD exitCode = 1;
  const bool ended = WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process_.hProcess, &exitCode);
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
  process_ = {};
  holding_ = false;
  return ended && exitCode == 0;
}

QueueMark::~QueueMark() {
  // Only the creating thread may destroy the window; it goes with that
  // thread otherwise.
  if (window_ != nullptr && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId())
    DestroyWindow(window_);
}

LRESULT CALLBACK QueueMark::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMarkMessage) {
    auto* mark = reinterpret_cast<QueueMark*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (mark != nullptr) InterlockedExchange(&mark->dispatched_, static_cast<LONG>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void QueueMark::Create() {
  static const ATOM registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &QueueMark::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kMarkClass;
    return RegisterClassA(&wc);
  }();
  (void)registered;
  window_ = CreateWindowExA(0, kMarkClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

bool QueueMark::Reached(DWORD timeoutMs) {
  if (window_ == nullptr) return false;
  const LONG number = ++posted_;
  if (!PostMessageA(window_, kMarkMessage, static_cast<WPARAM>(number), 0)) return false;
  return WaitUntil([&] { return InterlockedCompareExchange(&dispatched_, 0, 0) == number; },
                   timeoutMs);
}

}  // namespace pinui_test
