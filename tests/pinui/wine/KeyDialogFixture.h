// What the dialog tests share: a simulated key behind the process's key
// layer (keysimd of the test fixture, one bench for the whole program), the
// current key session on it, and modal calls run on a thread of their own
// so that the test can drive them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KeyLockWait.h"
#include "keydevice/session/KeySession.h"
#include "keysim/client/KeysimClient.h"

namespace pinui_test {

// A modal call (a dialog) on its own thread.
class ModalCall {
 public:
  explicit ModalCall(std::function<INT_PTR()> call);
  ~ModalCall();
  ModalCall(const ModalCall&) = delete;
  ModalCall& operator=(const ModalCall&) = delete;

  // True when the call returned within timeoutMs.
  bool Wait(DWORD timeoutMs);
  bool Finished() { return Wait(0); }
  INT_PTR result() const { return result_; }
  DWORD threadId() const { return threadId_; }

 private:
  static DWORD WINAPI Run(void* self);
  std::function<INT_PTR()> call_;
  INT_PTR result_ = -100;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

// The visible top-level window of a thread whose title is `title`; null
// when there is none within timeoutMs.
HWND WaitForThreadWindow(DWORD threadId, const std::string& title, DWORD timeoutMs = 10000);
// Every visible top-level window of the thread, newest first.
std::vector<HWND> ThreadWindows(DWORD threadId);

// A base-id text in the UI language, formatted with its arguments.
std::string UiText(int id);
std::string UiTextWith(int id, int arg);
std::string UiTextWith(int id, int arg0, int arg1);

// Types the characters into an edit control as its thread would receive
// them from the keyboard.
void TypeInto(HWND field, const std::string& characters);
// The window that has the focus on the thread.
HWND FocusOf(DWORD threadId);

// A TipBox the thread shows: its text, after which it is closed with OK
// (and, when screenName is given, photographed first). Empty when none
// came within the time.
std::string TakeTip(DWORD threadId, const char* screenName = nullptr);

// The log directory on, emptied; off, removed (each test leaves it off);
// every log file's bytes.
void SwitchLogOn();
void SwitchLogOff();
std::string AllLogText();

// A message that reaches a dialog while its submission waits for the key's
// lock: OK again, Cancel, the close mark, a close request.
struct Arrival {
  UINT message;
  WPARAM command;
};
extern const Arrival kOkAgain, kCancel, kCloseMark, kCloseRequest;

class KeyDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Plugs a key of the profile with these options and opens it as the
  // current key session.
  void PlugKey(const std::string& profile, const std::vector<std::string>& options = {});
  keydevice::KeySession* session() const;
  // The key's PIN state as its PIN STATUS answers (newer chips).
  bool PinVerifiedOnKey();
  // The key's answer to a protected verification of `pin` (the lock taken).
  std::uint32_t VerifyOnKey(const std::string& pin);

  // Commands the key processed since the trace was last cleared whose
  // instruction byte is `ins`.
  int CommandsSent(const std::string& ins);
  // The key's secret-cache section, raw.
  std::string CacheSection();
  // The 128 bytes of the cache section's user-PIN slot.
  std::string UserPinSlot();
  // The user PIN the secret cache holds ("" for none).
  std::string CachedPin();
  // Nothing of these PINs, as text or as hexadecimal, in the log files or
  // anywhere in the cache section outside the slot the verify path writes.
  void ExpectNoPinAtRest(const std::vector<std::string>& pins);
  // With another process holding the key's lock: OK on the dialog, then
  // the arrivals. The dialog's thread goes on dispatching, the dialog
  // stays, and no command `ins` reaches the key until the lock is let go,
  // which this does before it returns. The trace is cleared first.
  void SubmitWhileTheLockIsHeld(HWND window, QueueMark& mark, ModalCall& dialog, const std::string& ins,
                                const std::vector<Arrival>& during);

  static keysim::client::ControlClient control;
  std::string keyId;
};

}  // namespace pinui_test
