// What a test needs to act while a dialog waits for the key's lock: another
// process that holds the lock, and a mark that tells when the dialog's
// thread has dispatched everything posted to it so far (LockKey dispatches
// while it waits, one message per wake-up, in the order they were posted).
#pragma once

#include <windows.h>

namespace pinui_test {

// pinui_lock_probe holding the lock of a device from construction until
// Release() (or destruction).
class KeyLockHolder {
 public:
  explicit KeyLockHolder(const char* deviceName);
  ~KeyLockHolder();
  KeyLockHolder(const KeyLockHolder&) = delete;
  KeyLockHolder& operator=(const KeyLockHolder&) = delete;

  // The other process has the lock.
  bool holding() const { return holding_; }
  // Lets the lock go; true when the other process ended as it should.
  bool Release();

 private:
  HANDLE held_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool holding_ = false;
};

// A message-only window on the thread that creates it.
class QueueMark {
 public:
  QueueMark() = default;
  ~QueueMark();
  QueueMark(const QueueMark&) = delete;
  QueueMark& operator=(const QueueMark&) = delete;

  // On the thread to watch (before its modal loop starts).
  void Create();
  bool created() const { return window_ != nullptr; }
  // From another thread: posts a mark behind what has been posted to the
  // watched thread and waits until the thread has dispatched it.
  bool Reached(DWORD timeoutMs = 10000);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  volatile LONG dispatched_ = 0;
  LONG posted_ = 0;
};

}  // namespace pinui_test
