// VerifyPinDialog on keys of keysimd: the checks before anything goes to
// the key, the key's answers in words, the locked key, the on-key
// confirmation, the verified PIN handed over once, and the cache slot.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FoldCheck.h"
#include "InjectedInput.h"
#include "KeyDialogFixture.h"
#include "KeyLockWait.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keysim/card/KeyValues.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiTextIds.h"
#include "pinui/verify/VerifiedPin.h"
#include "pinui/verify/VerifyPinDialog.h"

namespace pinui_test {
namespace {

namespace text = pinui::text;
const std::string kPin = keysim::values::kChangedUserPin;
constexpr char kVerifyIns[] = "20";

class VerifyPin : public KeyDialogTest {
 protected:
  void Open() {
    current = session();
    dialog = std::make_unique<ModalCall>([this] {
      mark.Create();
      return pinui::ShowVerifyPinDialog(nullptr, &current);
    });
    window = WaitForThreadWindow(dialog->threadId(), UiText(text::kVerifyPinTitle));
    ASSERT_NE(nullptr, window);
    field = GetDlgItem(window, IDC_VERIFY_PIN);
  }
  // Types the PIN, presses OK and returns the TipBox's text ("" when the
  // dialog ended without one).
  std::string Submit(const std::string& pin, const char* screenName = nullptr) {
    TypeInto(field, pin);
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TakeTip(dialog->threadId(), screenName);
  }

  keydevice::KeySession* current = nullptr;
  QueueMark mark;  // on the dialog's thread; outlives it
  std::unique_ptr<ModalCall> dialog;
  HWND window = nullptr;
  HWND field = nullptr;
};

TEST_F(VerifyPin, ChecksTriesAndTheVerifiedPinHandedOverOnce) {
  SwitchLogOn();
  PlugKey("personalised", {"tries=4"});
  Open();
  EXPECT_EQ(UiText(text::kVerifyPinLabel), WindowText(GetDlgItem(window, IDC_VERIFY_LABEL)));
  EXPECT_EQ(field, FocusOf(dialog->threadId()));
  RequestScreenshot("verify_pin_dialog", window);
  ASSERT_TRUE(control.ClearTrace());

  struct Step {
    const char* typed;
    std::string tip;
    int verifiesSent;
    const char* screen;
  };
  const Step steps[] = {
      {"", UiText(text::kPinEmpty), 0, "verify_tip_empty"},
      {"12345", UiTextWith(text::kPinTooShort, 6, 16), 0, "verify_tip_short"},
      {"zz9zz9", UiTextWith(text::kPinWrong, 3), 1, "verify_tip_wrong"},
      {"zz9zz9zz", UiTextWith(text::kPinWrong, 2), 2, nullptr},
      {"zz9zz9", UiText(text::kPinWrongLastTry), 3, "verify_tip_last_try"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.tip, Submit(step.typed, step.screen)) << step.typed;
    EXPECT_EQ(step.verifiesSent, CommandsSent(kVerifyIns)) << step.typed;
    // The dialog stays, the field emptied and focused.
    EXPECT_FALSE(dialog->Finished());
    EXPECT_EQ("", WindowText(field));
    EXPECT_EQ(field, FocusOf(dialog->threadId()));
    EXPECT_EQ("", CachedPin());
  }
  // A failed attempt leaves the slot cleared.
  EXPECT_EQ(std::string(128, '\xFF'), UserPinSlot());
  // The right PIN ends the dialog without a message.
  TypeInto(field, kPin);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(0, dialog->result());
  EXPECT_TRUE(PinVerifiedOnKey());
  EXPECT_EQ(kPin, CachedPin());
  // The slot: its number, then the hex text of the enciphered length byte
  // and PIN (one 8-byte block for six characters: 16 digits), each byte
  // spread over two.
  const std::string slot = UserPinSlot();
  ASSERT_EQ(128u, slot.size());
  EXPECT_EQ(1, slot[0]);
  EXPECT_EQ(16, slot[1]);

  unsigned char first[64] = {}, second[64] = {};
  EXPECT_EQ(1, pinui::TakeVerifiedPin(first));
  EXPECT_EQ(kPin, reinterpret_cast<const char*>(first));
  EXPECT_EQ(1, pinui::TakeVerifiedPin(second));
  EXPECT_EQ(std::string(64, '\0'), std::string(reinterpret_cast<const char*>(second), 64));
  ExpectNoPinAtRest({kPin, "zz9zz9", "zz9zz9zz"});
}

TEST_F(VerifyPin, ALockedPinEndsTheDialogWithTwo) {
  struct LockCase {
    const char* profile;
    std::vector<std::string> options;
  };
  // Locking on this attempt (0x63C0), and locked before it (0x6983).
  for (const LockCase& c : {LockCase{"personalised", {"tries=1"}}, LockCase{"locked-pin", {}}}) {
    ASSERT_TRUE(control.Reset());
    PlugKey(c.profile, c.options);
    Open();
    EXPECT_EQ(UiText(text::kPinLocked), Submit("zz9zz9", "verify_tip_locked")) << c.profile;
    ASSERT_TRUE(dialog->Wait(10000));
    EXPECT_EQ(2, dialog->result()) << c.profile;
    EXPECT_EQ("", CachedPin());
  }
}

TEST_F(VerifyPin, CancelCloseMarkAndEscNeverTouchTheKey) {
  PlugKey("personalised");
  const int ids[] = {IDCANCEL, IDC_CLOSE_MARK, 0};
  for (int id : ids) {
    ASSERT_TRUE(control.ClearTrace());
    Open();
    TypeInto(field, kPin);
    if (id != 0) {
      PostMessageA(window, WM_COMMAND, id, 0);
    } else {
      PostMessageA(field, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    ASSERT_TRUE(dialog->Wait(10000)) << id;
    EXPECT_EQ(1, dialog->result()) << id;
    std::vector<keysim::client::TraceLine> trace;
    ASSERT_TRUE(control.Trace(&trace));
    EXPECT_TRUE(trace.empty()) << id;
    // Nothing is left for the caller to take.
    unsigned char taken[64] = {};
    pinui::TakeVerifiedPin(taken);
    EXPECT_EQ(0, taken[0]) << id;
  }
}

// The key asks for its OK button: dialog 502 over this one; C gives the
// generic failure, OK ends both dialogs.
TEST_F(VerifyPin, TheKeysButtonsDecide) {
  SwitchLogOn();
  PlugKey("personalised", {"confirm-verify=1", "confirm-seconds=30"});
  Open();
  TypeInto(field, kPin);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  HWND confirm = WaitForThreadWindow(dialog->threadId(), UiText(text::kTipTitle));
  ASSERT_NE(nullptr, confirm);
  EXPECT_EQ(window, GetWindow(confirm, GW_OWNER));
  EXPECT_EQ(UiText(text::kConfirmHeadingVerify), WindowText(GetDlgItem(confirm, IDC_CONFIRM_HEADING)));
  ASSERT_TRUE(control.PressCancel(keyId));
  EXPECT_EQ(UiText(text::kVerifyFailed), TakeTip(dialog->threadId(), "verify_tip_failed"));
  EXPECT_FALSE(dialog->Finished());

  TypeInto(field, kPin);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  confirm = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (HWND w : ThreadWindows(dialog->threadId()))
      if (GetDlgItem(w, IDC_CONFIRM_HEADING) != nullptr) confirm = w;
    return confirm != nullptr;
  }));
  ASSERT_TRUE(control.PressOk(keyId));
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(0, dialog->result());
  EXPECT_TRUE(PinVerifiedOnKey());
  EXPECT_EQ(kPin, CachedPin());
  unsigned char taken[64] = {};
  pinui::TakeVerifiedPin(taken);
  EXPECT_EQ(kPin, reinterpret_cast<const char*>(taken));
  ExpectNoPinAtRest({kPin});
}

// Keys typed on the keyboard reach the key through the guards and the
// masking: the dialog verifies what was typed, not what the field shows.
TEST_F(VerifyPin, APinTypedOnTheKeyboardIsVerified) {
  PlugKey("personalised");
  Open();
  SetForegroundWindow(window);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog->threadId()) == field; }));
  for (char c : kPin) Tap(static_cast<WORD>(c >= 'a' ? c - 'a' + 'A' : c));
  EXPECT_TRUE(WaitUntil([&] { return WindowText(field) == std::string(kPin.size(), '*'); }));
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(0, dialog->result());
  unsigned char taken[64] = {};
  pinui::TakeVerifiedPin(taken);
  EXPECT_EQ(kPin, reinterpret_cast<const char*>(taken));
}

// While OK waits for the key's lock, which another process holds, the
// dialog stays responsive (LockKey dispatches its messages): Cancel, the
// close mark, a close request or OK again arrive then. The one submission
// decides: one VERIFY, and the dialog ends or stays as the key answered.
TEST_F(VerifyPin, OneSubmissionWhileTheKeyLockIsAwaited) {
  struct WaitCase {
    const char* name;
    std::vector<Arrival> during;
    std::string pin;
    int tries;
    std::string tip;  // "" when the dialog ends with 0
  };
  const WaitCase cases[] = {
      {"Cancel", {kCancel}, kPin, 4, ""},
      {"close mark", {kCloseMark}, kPin, 4, ""},
      {"close request", {kCloseRequest}, kPin, 4, ""},
      {"OK again", {kOkAgain}, kPin, 4, ""},
      // A wrong PIN spends one try, not two: the last-try warning comes and
      // the key is not locked.
      {"OK again, wrong PIN", {kOkAgain, kOkAgain}, "zz9zz9", 2, UiText(text::kPinWrongLastTry)},
      {"all of them", {kOkAgain, kCancel, kCloseMark, kCloseRequest, kOkAgain}, kPin, 4, ""},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(control.Reset());
    PlugKey("personalised", {"tries=" + std::to_string(c.tries)});
    Open();
    TypeInto(field, c.pin);
    ASSERT_NO_FATAL_FAILURE(SubmitWhileTheLockIsHeld(window, mark, *dialog, kVerifyIns, c.during));

    if (c.tip.empty()) {
      ASSERT_TRUE(dialog->Wait(10000));
      EXPECT_EQ(0, dialog->result());
      unsigned char taken[64] = {};
      pinui::TakeVerifiedPin(taken);
      EXPECT_EQ(c.pin, reinterpret_cast<const char*>(taken));
      EXPECT_EQ(1, CommandsSent(kVerifyIns));
    } else {
      EXPECT_EQ(c.tip, TakeTip(dialog->threadId()));
      EXPECT_FALSE(dialog->Finished());
      EXPECT_EQ(1, CommandsSent(kVerifyIns));
      PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
      ASSERT_TRUE(dialog->Wait(10000));
      EXPECT_EQ(1, dialog->result());
      EXPECT_EQ(0u, VerifyOnKey(kPin)) << "the key is not locked";
    }
  }
}

// Folded as it opens, the dialog shows none of its on-screen keys, in
// every language's dialog units.
TEST_F(VerifyPin, FoldedItShowsNoKeys) {
  PlugKey("personalised");
  Open();
  ExpectKeysOnlyWhenUnfolded(window, "verify_pin");
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(dialog->Wait(10000));
}

// Dragging by the banner moves the dialog; the rest of it does not.
TEST_F(VerifyPin, DraggedByItsBanner) {
  PlugKey("personalised");
  Open();
  SetForegroundWindow(window);
  RECT before{}, after{};
  GetWindowRect(window, &before);
  Drag(before.left + 60, before.top + 15, 30, 20);
  EXPECT_TRUE(WaitUntil([&] {
    GetWindowRect(window, &after);
    return after.left == before.left + 30 && after.top == before.top + 20;
  }, 3000)) << after.left - before.left << "," << after.top - before.top;
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(dialog->Wait(10000));
}

}  // namespace
}  // namespace pinui_test
