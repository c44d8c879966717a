// Driving SignBridge's dialogs from a test: an exported call on a thread of
// its own, the dialogs of this process found by their controls, and text
// typed into a field as the keyboard would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace envcheck_test {

inline constexpr DWORD kCallMs = 60000;
inline constexpr DWORD kWindowMs = 20000;

// An exported call on a thread of its own, so that the test can drive the
// dialogs it shows.
class AsyncCall {
 public:
  explicit AsyncCall(std::function<unsigned()> call);
  ~AsyncCall();
  AsyncCall(const AsyncCall&) = delete;
  AsyncCall& operator=(const AsyncCall&) = delete;
  bool Wait(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }
  unsigned result() const { return result_; }

 private:
  static DWORD WINAPI Run(void* self);
  std::function<unsigned()> call_;
  unsigned result_ = 0xDEADBEEF;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

bool Has(HWND window, int id);
bool Shows(HWND window, int id);

// A visible dialog of this process, on any thread, that matches; null when
// none shows within the time.
HWND FindDialog(const std::function<bool(HWND)>& match, DWORD timeoutMs = kWindowMs);

void TypeInto(HWND field, const std::string& characters);

}  // namespace envcheck_test
