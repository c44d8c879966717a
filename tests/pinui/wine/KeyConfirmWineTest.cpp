// Dialog 502 over a key that waits for its buttons: wording by kind, the
// key's countdown, the end by OK, C or the key's time-out, the key lock
// held for the whole wait, and no way to end it from the PC.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>
#include <string>

#include "InjectedInput.h"
#include "KeyDialogFixture.h"
#include "ScreenPixels.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"
#include "keysim/card/KeyValues.h"
#include "pinui/confirm/ConfirmWatcher.h"
#include "pinui/confirm/KeyConfirmRequest.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiTextIds.h"

namespace pinui_test {
namespace {

using pinui::ConfirmKind;
namespace text = pinui::text;

const std::string kPin = keysim::values::kChangedUserPin;
const std::string kNewPin = "q7w8e9";

enum class Answer { Ok, Cancel, TimeOut };

// The share of the picture's non-white pixels that the screen shows where
// the dialog puts the picture: centred across the dialog, below the top of
// its anchor by (D - w) * h / (2 * w).
double PictureMatch(HWND dialog, int bitmapId) {
  HBITMAP picture = LoadBitmapA(pinui::UiModule(), MAKEINTRESOURCEA(bitmapId));
  BITMAP size{};
  GetObjectA(picture, sizeof size, &size);
  HDC screen = GetDC(nullptr);
  HDC holder = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(holder, picture);
  const std::vector<std::uint32_t> expected = Pixels(holder, 0, 0, size.bmWidth, size.bmHeight);
  SelectObject(holder, old);
  DeleteDC(holder);
  DeleteObject(picture);
  RECT window{}, anchor{};
  GetWindowRect(dialog, &window);
  GetWindowRect(GetDlgItem(dialog, IDC_KEY_PICTURE_ANCHOR), &anchor);
  const int d = window.right - window.left;
  const int x = window.left + (d - size.bmWidth) / 2;
  const int y = anchor.top + (d - size.bmWidth) * size.bmHeight / (2 * size.bmWidth);
  const std::vector<std::uint32_t> shown = Pixels(screen, x, y, size.bmWidth, size.bmHeight);
  ReleaseDC(nullptr, screen);
  std::size_t inked = 0, same = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((expected[i] & 0xFFFFFF) == 0xFFFFFF) continue;
    ++inked;
    if ((expected[i] & 0xFFFFFF) == (shown[i] & 0xFFFFFF)) ++same;
  }
  return inked == 0 ? 0 : static_cast<double>(same) / static_cast<double>(inked);
}

struct ConfirmCase {
  const char* name;
  ConfirmKind kind;
  bool setPin;
  Answer answer;
  int heading;
  int line;
  std::uint32_t result;
};

void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class KeyConfirm : public KeyDialogTest, public ::testing::WithParamInterface<ConfirmCase> {
 protected:
  // Sends the operation that makes the key wait; its answer is 0x6Cxx.
  std::uint32_t StartOnKey(ConfirmKind kind) {
    if (kind == ConfirmKind::kVerifyPin) return VerifyOnKey(kPin);
    return keydevice::ChangePin(session(), 1, 0, reinterpret_cast<const unsigned char*>(kPin.data()),
                                kPin.size(), reinterpret_cast<const unsigned char*>(kNewPin.data()),
                                kNewPin.size());
  }
};

TEST_P(KeyConfirm, EndsWithTheKeysAnswer) {
  const ConfirmCase& c = GetParam();
  const int seconds = c.answer == Answer::TimeOut ? 2 : 30;
  PlugKey("personalised", {"confirm-verify=1", "confirm-change=1",
                           "confirm-seconds=" + std::to_string(seconds)});
  ASSERT_EQ(0x6C00u + seconds, StartOnKey(c.kind));

  pinui::KeyConfirmRequest request;
  request.session = session();
  request.kind = c.kind;
  request.modelCode = '3';
  request.setPinFlag = c.setPin ? 1 : 0;
  ModalCall dialog([&] { return pinui::ShowKeyConfirmDialog(nullptr, &request); });
  HWND window = WaitForThreadWindow(dialog.threadId(), UiText(text::kTipTitle));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(window, request.window);
  EXPECT_EQ(UiText(c.heading), WindowText(GetDlgItem(window, IDC_CONFIRM_HEADING)));
  EXPECT_EQ(UiText(c.line), WindowText(GetDlgItem(window, IDC_CONFIRM_LINE1)));
  EXPECT_EQ(UiText(text::kConfirmLineCancel), WindowText(GetDlgItem(window, IDC_CONFIRM_LINE2)));
  // The first poll shows the key's own count.
  EXPECT_TRUE(WaitUntil([&] {
    const std::string shown = WindowText(GetDlgItem(window, IDC_COUNTDOWN));
    return shown == UiTextWith(text::kConfirmCountdown, seconds) ||
           shown == UiTextWith(text::kConfirmCountdown, seconds - 1);
  }));

  RequestScreenshot((std::string("key_confirm_") + c.name).c_str(), window);
  // Any model but '8' shows the common picture.
  EXPECT_GT(PictureMatch(window, IDB_KEY_PICTURE), 0.95);
  EXPECT_LT(PictureMatch(window, IDB_KEY_PICTURE_MODEL8), 0.9);
  if (c.answer == Answer::Ok) {
    ASSERT_TRUE(control.PressOk(keyId)) << control.LastMessage();
  } else if (c.answer == Answer::Cancel) {
    ASSERT_TRUE(control.PressCancel(keyId)) << control.LastMessage();
  }
  ASSERT_TRUE(dialog.Wait(10000));
  EXPECT_EQ(c.result, static_cast<std::uint32_t>(dialog.result()));
  EXPECT_FALSE(IsWindow(window));

  // What the key made of it.
  if (c.kind == ConfirmKind::kVerifyPin) {
    EXPECT_EQ(c.answer == Answer::Ok, PinVerifiedOnKey());
  } else {
    const std::string now = c.answer == Answer::Ok ? kNewPin : kPin;
    ASSERT_TRUE(control.Configure(keyId, "confirm-verify", "0"));
    EXPECT_EQ(0u, VerifyOnKey(now));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KeyConfirm,
    ::testing::Values(
        ConfirmCase{"VerifyOk", ConfirmKind::kVerifyPin, false, Answer::Ok,
                    text::kConfirmHeadingVerify, text::kConfirmLineVerify, 0},
        ConfirmCase{"VerifyCancel", ConfirmKind::kVerifyPin, false, Answer::Cancel,
                    text::kConfirmHeadingVerify, text::kConfirmLineVerify, 0x6985},
        ConfirmCase{"ChangeOk", ConfirmKind::kChangePin, false, Answer::Ok,
                    text::kConfirmHeadingChange, text::kConfirmLineChange, 0},
        ConfirmCase{"SetPinCancel", ConfirmKind::kChangePin, true, Answer::Cancel,
                    text::kConfirmHeadingSetPin, text::kConfirmLineChange, 0x6985},
        ConfirmCase{"ChangeTimesOut", ConfirmKind::kChangePin, false, Answer::TimeOut,
                    text::kConfirmHeadingChange, text::kConfirmLineChange, 0x9302}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

// The countdown follows the key's count, one step a second, while the key
// lock stays with the worker: another process trying the key waits until
// the user has answered on the key. Esc, Enter and Alt+F4 change nothing.
TEST_F(KeyDialogTest, CountsDownHoldsTheLockAndIgnoresThePc) {
  PlugKey("personalised", {"confirm-verify=1", "confirm-seconds=30"});
  ASSERT_EQ(0x6C1Eu, VerifyOnKey(kPin));
  pinui::KeyConfirmRequest request;
  request.session = session();
  request.kind = ConfirmKind::kVerifyPin;
  request.modelCode = '8';
  ModalCall dialog([&] { return pinui::ShowKeyConfirmDialog(nullptr, &request); });
  HWND window = WaitForThreadWindow(dialog.threadId(), UiText(text::kTipTitle));
  ASSERT_NE(nullptr, window);

  std::set<std::string> seen;
  const std::string last = UiTextWith(text::kConfirmCountdown, 27);
  ASSERT_TRUE(WaitUntil(
      [&] {
        seen.insert(WindowText(GetDlgItem(window, IDC_COUNTDOWN)));
        return seen.count(last) != 0;
      },
      15000));
  for (int s = 29; s >= 27; --s) {
    EXPECT_EQ(1u, seen.count(UiTextWith(text::kConfirmCountdown, s))) << s;
  }
  RequestScreenshot("key_confirm_countdown_model8", window);
  EXPECT_GT(PictureMatch(window, IDB_KEY_PICTURE_MODEL8), 0.95);
  EXPECT_LT(PictureMatch(window, IDB_KEY_PICTURE), 0.9);

  // Another process tries the key's lock and has to wait.
  char command[MAX_PATH * 2] = {};
  std::snprintf(command, sizeof command, "\"%spinui_lock_probe.exe\" \"%s\" 60000",
                ProgramDirectory().c_str(), session()->deviceName);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION probe{};
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &probe));

  // The PC cannot end the dialog.
  SetForegroundWindow(window);
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Tap(VK_ESCAPE);
  Tap(VK_RETURN);
  Chord({VK_MENU}, VK_F4);
  SendMessageA(window, WM_NULL, 0, 0);
  EXPECT_FALSE(dialog.Wait(1500));
  EXPECT_TRUE(IsWindowVisible(window));
  DWORD probeExit = 0;
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(probe.hProcess, 0)) << "the probe got the lock";

  ASSERT_TRUE(control.PressOk(keyId));
  ASSERT_TRUE(dialog.Wait(10000));
  EXPECT_EQ(0, dialog.result());
  // Released with the dialog's end: the probe gets it now.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probe.hProcess, 30000));
  GetExitCodeProcess(probe.hProcess, &probeExit);
  EXPECT_EQ(0u, probeExit);
  CloseHandle(probe.hProcess);
  CloseHandle(probe.hThread);
  EXPECT_TRUE(PinVerifiedOnKey());
}

// The dialog's loop can end without the worker: an owner that is no window
// (nothing is created), a quit message reaching the loop, the window
// destroyed from outside. The result is still the worker's verdict, which
// the key decides after the window has gone; the call returns only once the
// worker has let go of the key (its lock free), and with no worker at all
// it is -1, never the 0 of a completed operation. A key that stays silent
// past the caller's wait (shortened here) gives a failed exchange, and the
// worker lets the key go without a further poll.
enum class Ending { InvalidOwner, QuitMessage, DestroyedFromOutside };
enum class KeyAnswer { None, Cancel, TimeOut };

struct EndingCase {
  const char* name;
  Ending ending;
  KeyAnswer answer;
  std::uint32_t result;
  std::uint32_t verdictWaitMs = pinui::kConfirmVerdictWaitMs;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// The confirmation window the dialog's own thread destroys at its next timer
// tick, as a host's code running inside the modal loop would.
std::atomic<HWND> destroyOnDialogThread{nullptr};

void CALLBACK DestroyFromDialogThread(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND target = destroyOnDialogThread.exchange(nullptr)) DestroyWindow(target);
}

// A handle that named a window once.
HWND GoneWindow() {
  HWND window = CreateWindowExA(0, "STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  DestroyWindow(window);
  return window;
}

class ConfirmEnding : public KeyDialogTest, public ::testing::WithParamInterface<EndingCase> {
 protected:
  // True when another thread gets the key's lock at once.
  bool KeyLockFree() {
    keydevice::KeyLockHandle lock = keydevice::LockKey(session(), 1);
    keydevice::UnlockKey(lock);
    return lock != nullptr;
  }
};

TEST_P(ConfirmEnding, ResultIsTheWorkersVerdict) {
  const EndingCase& c = GetParam();
  struct WaitFor {
    explicit WaitFor(std::uint32_t ms) { pinui::SetConfirmVerdictWaitForTests(ms); }
    ~WaitFor() { pinui::SetConfirmVerdictWaitForTests(pinui::kConfirmVerdictWaitMs); }
  } verdictWait(c.verdictWaitMs);
  PlugKey("personalised", {"confirm-verify=1", "confirm-seconds=30"});
  ASSERT_EQ(0x6C1Eu, VerifyOnKey(kPin));
  pinui::KeyConfirmRequest request;
  request.session = session();
  request.kind = ConfirmKind::kVerifyPin;
  request.modelCode = '3';
  const HWND owner = c.ending == Ending::InvalidOwner ? GoneWindow() : nullptr;
  ASSERT_FALSE(IsWindow(owner));
  ModalCall dialog([&] {
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, DestroyFromDialogThread);
    const INT_PTR result = pinui::ShowKeyConfirmDialog(owner, &request);
    KillTimer(nullptr, timer);
    return result;
  });

  if (c.ending != Ending::InvalidOwner) {
    HWND window = WaitForThreadWindow(dialog.threadId(), UiText(text::kTipTitle));
    ASSERT_NE(nullptr, window);
    if (c.ending == Ending::QuitMessage)
      ASSERT_TRUE(PostThreadMessageA(dialog.threadId(), WM_QUIT, 0, 0));
    else
      destroyOnDialogThread = window;
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
  }
  // Only now does the key answer.
  if (c.answer == KeyAnswer::Cancel) {
    ASSERT_TRUE(control.PressCancel(keyId)) << control.LastMessage();
  } else if (c.answer == KeyAnswer::TimeOut) {
    ASSERT_TRUE(control.Advance(keyId, 31000)) << control.LastMessage();
  }
  ASSERT_TRUE(dialog.Wait(10000));
  EXPECT_EQ(c.result, static_cast<std::uint32_t>(dialog.result()));
  if (c.verdictWaitMs == pinui::kConfirmVerdictWaitMs)
    EXPECT_TRUE(KeyLockFree());
  else
    EXPECT_TRUE(WaitUntil([&] { return KeyLockFree(); }));
  EXPECT_FALSE(PinVerifiedOnKey());
}

INSTANTIATE_TEST_SUITE_P(
    WithoutTheWorker, ConfirmEnding,
    ::testing::Values(
        EndingCase{"InvalidOwner", Ending::InvalidOwner, KeyAnswer::None, 0xFFFFFFFFu},
        EndingCase{"QuitMessage", Ending::QuitMessage, KeyAnswer::Cancel, 0x6985},
        EndingCase{"DestroyedFromOutside", Ending::DestroyedFromOutside, KeyAnswer::TimeOut,
                   0x9302},
        EndingCase{"KeySilentPastTheWait", Ending::QuitMessage, KeyAnswer::None, 0x8000000F,
                   1500}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Kind 1 polls the step key initialisation supplies, under the worker's
// lock; without a step the dialog ends with an error.
std::uint32_t stepAnswers[4];
int stepCalls = 0;
bool stepSawLockHeld = true;

std::uint32_t ScriptedStep(keydevice::KeySession*, bool lockHeld) {
  stepSawLockHeld = stepSawLockHeld && lockHeld;
  const int i = stepCalls < 3 ? stepCalls : 3;
  ++stepCalls;
  return stepAnswers[i];
}

TEST_F(KeyDialogTest, InitialiseKindPollsTheStepItIsGiven) {
  PlugKey("personalised");
  struct StepCase {
    std::uint32_t answers[4];
    std::uint32_t result;
    int calls;
  };
  const StepCase cases[] = {
      {{0x6C03, 0x6C02, 1, 1}, 0, 3},
      {{0x6C03, 0, 0, 0}, 121, 2},
      {{0x6985, 0, 0, 0}, 0x6985, 1},
  };
  for (const StepCase& c : cases) {
    std::copy(std::begin(c.answers), std::end(c.answers), stepAnswers);
    stepCalls = 0;
    pinui::KeyConfirmRequest request;
    request.session = session();
    request.kind = ConfirmKind::kInitialise;
    request.repersonalise = ScriptedStep;
    ModalCall dialog([&] { return pinui::ShowKeyConfirmDialog(nullptr, &request); });
    ASSERT_TRUE(dialog.Wait(15000));
    EXPECT_EQ(c.result, static_cast<std::uint32_t>(dialog.result()));
    EXPECT_EQ(c.calls, stepCalls);
  }
  EXPECT_TRUE(stepSawLockHeld);

  pinui::KeyConfirmRequest noStep;
  noStep.session = session();
  noStep.kind = ConfirmKind::kInitialise;
  ModalCall dialog([&] { return pinui::ShowKeyConfirmDialog(nullptr, &noStep); });
  HWND window = WaitForThreadWindow(dialog.threadId(), UiText(text::kTipTitle));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(UiText(text::kConfirmHeadingInitialise),
            WindowText(GetDlgItem(window, IDC_CONFIRM_HEADING)));
  EXPECT_EQ(UiText(text::kConfirmLineInitialise), WindowText(GetDlgItem(window, IDC_CONFIRM_LINE1)));
  ASSERT_TRUE(dialog.Wait(10000));
  EXPECT_EQ(0x8000000Eu, static_cast<std::uint32_t>(dialog.result()));
}

}  // namespace
}  // namespace pinui_test
