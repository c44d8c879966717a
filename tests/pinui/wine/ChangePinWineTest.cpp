// ChangePinDialog on keys of keysimd: each rule's text in its order with
// nothing sent, the key's answers in words, set-PIN mode on a key that
// still holds the initial PIN, the older chip's mark and its retry, and the
// on-key confirmation's three ends.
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
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keysim/card/KeyValues.h"
#include "pinui/change/ChangePinDialog.h"
#include "pinui/change/PinChangedMark.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/rules/PinRules.h"
#include "pinui/text/UiTextIds.h"

namespace pinui_test {
namespace {

namespace text = pinui::text;
const std::string kPin = keysim::values::kChangedUserPin;
const std::string kInitial(pinui::kInitialPin);
const std::string kNewPin = "q7w8e9";
constexpr char kChangeIns[] = "5E";  // CHANGE PIN, plain or protected
// The next protected change of the user PIN is refused.
constexpr char kChangeRefused[] = "845E0100,6A80";

struct Entry {
  std::string oldPin, newPin, confirmPin;
};

class ChangePin : public KeyDialogTest {
 protected:
  void Start() {
    current = session();
    dialog = std::make_unique<ModalCall>([this] {
      mark.Create();
      return pinui::ShowChangePinDialog(nullptr, &current);
    });
  }
  void Open(int titleId) {
    Start();
    window = WaitForThreadWindow(dialog->threadId(), UiText(titleId));
    ASSERT_NE(nullptr, window);
  }
  void Fill(const Entry& entry) {
    if (IsWindowVisible(Field(IDC_OLD_PIN))) TypeInto(Field(IDC_OLD_PIN), entry.oldPin);
    TypeInto(Field(IDC_NEW_PIN), entry.newPin);
    TypeInto(Field(IDC_CONFIRM_PIN), entry.confirmPin);
  }
  HWND Field(int id) const { return GetDlgItem(window, id); }
  // Fills the visible fields, presses OK, and returns the TipBox's text.
  std::string Submit(const Entry& entry, const char* screenName = nullptr) {
    Fill(entry);
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TakeTip(dialog->threadId(), screenName);
  }
  void ExpectStaysEmptied(int focusId) {
    EXPECT_FALSE(dialog->Finished());
    for (int id : {IDC_OLD_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN}) EXPECT_EQ("", WindowText(Field(id))) << id;
    EXPECT_EQ(Field(focusId), FocusOf(dialog->threadId()));
  }
  unsigned char PinMark() {
    keydevice::KeyLockHandle lock = keydevice::LockKey(session(), 10000);
    unsigned char mark = 0xEE;
    std::uint32_t length = 1;
    keydevice::ReadKeyFile(session(), 0x0006, 0, &mark, &length);
    keydevice::UnlockKey(lock);
    return mark;
  }

  keydevice::KeySession* current = nullptr;
  QueueMark mark;  // on the dialog's thread; outlives it
  std::unique_ptr<ModalCall> dialog;
  HWND window = nullptr;
};

TEST_F(ChangePin, RulesInTheirOrderThenTheKeysAnswers) {
  SwitchLogOn();
  PlugKey("personalised", {"tries=3"});
  Open(text::kChangePinTitle);
  EXPECT_TRUE(IsWindowVisible(Field(IDC_OLD_PIN)));
  EXPECT_EQ(Field(IDC_OLD_PIN), FocusOf(dialog->threadId()));
  RequestScreenshot("change_pin_dialog", window);
  ASSERT_TRUE(control.ClearTrace());

  struct Step {
    Entry entry;
    std::string tip;
    int changesSent;
    const char* screen;
  };
  const Step steps[] = {
      {{"12345", "q7w8e", "q7"}, UiTextWith(text::kOldPinTooShort, 6, 16), 0, "change_tip_old_short"},
      {{kPin, "q7w8e", "q7"}, UiTextWith(text::kNewPinTooShort, 6, 16), 0, "change_tip_new_short"},
      {{kPin, "q7w8e9", "q7w8e"}, UiTextWith(text::kConfirmPinTooShort, 6, 16), 0,
       "change_tip_confirm_short"},
      {{kPin, kInitial, "zzzzzz"}, UiText(text::kNewPinIsInitialPin), 0, "change_tip_initial_pin"},
      {{kPin, "q7w#e9", "q7w#e8"}, UiText(text::kPinCharsetBad), 0, "change_tip_charset"},
      {{kPin, "123456", "123457"}, UiText(text::kNewPinWeak), 0, "change_tip_weak"},
      {{kPin, kNewPin, "q7w8E9"}, UiText(text::kNewPinsDiffer), 0, "change_tip_mismatch"},
      {{"zz9zz9", kNewPin, kNewPin}, UiTextWith(text::kOldPinWrong, 2), 1, "change_tip_wrong_old"},
      {{"zz9zz9", kNewPin, kNewPin}, UiText(text::kOldPinWrongLastTry), 2, "change_tip_last_try"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.tip, Submit(step.entry, step.screen)) << step.entry.newPin;
    EXPECT_EQ(step.changesSent, CommandsSent(kChangeIns)) << step.entry.newPin;
    ExpectStaysEmptied(IDC_OLD_PIN);
  }
  // Any other answer of the key: the generic failure, and the dialog stays.
  ASSERT_TRUE(control.Configure(keyId, "answer", kChangeRefused));
  EXPECT_EQ(UiText(text::kPinChangeFailed), Submit({kPin, kNewPin, kNewPin}, "change_tip_failed"));
  ExpectStaysEmptied(IDC_OLD_PIN);
  EXPECT_EQ(0u, VerifyOnKey(kPin));
  EXPECT_EQ(UiText(text::kPinChangeDone), Submit({kPin, kNewPin, kNewPin}, "change_tip_done"));
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(0, dialog->result());
  EXPECT_EQ("", CachedPin());
  EXPECT_EQ(std::string(128, '\xFF'), UserPinSlot());
  EXPECT_EQ(0u, VerifyOnKey(kNewPin));
  ExpectNoPinAtRest({kPin, kNewPin, "zz9zz9", "q7w#e9", "123456"});
}

TEST_F(ChangePin, AWrongOldPinWithNoTryLeftEndsWithTwo) {
  PlugKey("personalised", {"tries=1"});
  Open(text::kChangePinTitle);
  EXPECT_EQ(UiText(text::kOldPinWrongLocked), Submit({"zz9zz9", kNewPin, kNewPin}, "change_tip_locked"));
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(2, dialog->result());
}

// A key on its initial PIN: the set-PIN layout, the initial PIN refused as
// the new one, the initial PIN sent as the old one. On an older chip the
// mark in file 0006 is written, and a refused first marking is retried after
// verifying the new PIN.
TEST_F(ChangePin, SetPinModeOnKeysThatHoldTheInitialPin) {
  struct SetCase {
    const char* profile;
    std::vector<std::string> options;
    bool olderChip;
    bool refuseFirstMark;
  };
  const SetCase cases[] = {
      {"initial-pin", {}, false, false},
      {"older-chip", {"pin=" + kInitial, "changed=0"}, true, false},
      {"older-chip", {"pin=" + kInitial, "changed=0"}, true, true},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.refuseFirstMark ? " refusing the first mark" : ""));
    ASSERT_TRUE(control.Reset());
    SwitchLogOn();
    PlugKey(c.profile, c.options);
    if (c.olderChip) {
      EXPECT_EQ(0, PinMark());
      if (c.refuseFirstMark) {
        ASSERT_TRUE(control.Configure(keyId, "answer", "00D6000001,6982"));
      }
    }
    Open(text::kSetPinTitle);
    EXPECT_FALSE(IsWindowVisible(Field(IDC_OLD_PIN)));
    EXPECT_FALSE(IsWindowVisible(Field(IDC_OLD_PIN_LABEL)));
    EXPECT_EQ(UiText(text::kSetButton), WindowText(GetDlgItem(window, IDOK)));
    EXPECT_EQ(Field(IDC_NEW_PIN), FocusOf(dialog->threadId()));
    // The two rows moved up: at 96 dots per inch, labels at x 11 and fields
    // 14 pixels past their label's width, rows at y 97 and 132 of the client
    // area, each control 3 pixels taller than in the template.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(96, dpi) << "the expected positions are for 96 dots per inch";
    struct Place {
      int id;
      int labelId;
      long y;
    };
    for (const Place& p : {Place{IDC_NEW_PIN_LABEL, 0, 97}, Place{IDC_NEW_PIN, IDC_NEW_PIN_LABEL, 97},
                           Place{IDC_CONFIRM_PIN_LABEL, 0, 132},
                           Place{IDC_CONFIRM_PIN, IDC_CONFIRM_PIN_LABEL, 132}}) {
      RECT r{}, label{}, kept{};
      GetWindowRect(Field(p.id), &r);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
      long x = 11;
      if (p.labelId != 0) {
        GetWindowRect(Field(p.labelId), &label);
        x = (label.right - label.left) + 14;
      }
      EXPECT_EQ(x, r.left) << p.id;
      EXPECT_EQ(p.y, r.top) << p.id;
      // Against the untouched old-PIN row of the same template.
      const int twin = p.id == IDC_NEW_PIN || p.id == IDC_CONFIRM_PIN ? IDC_OLD_PIN : IDC_OLD_PIN_LABEL;
      GetWindowRect(Field(twin), &kept);
      EXPECT_EQ(kept.bottom - kept.top + 3, r.bottom - r.top) << p.id;
      EXPECT_EQ(kept.right - kept.left, r.right - r.left) << p.id;
    }
    if (!c.olderChip) RequestScreenshot("set_pin_dialog", window);
    ASSERT_TRUE(control.ClearTrace());

    EXPECT_EQ(UiText(text::kNewPinIsInitialPin), Submit({"", kInitial, kInitial}));
    EXPECT_EQ(0, CommandsSent(kChangeIns));
    ExpectStaysEmptied(IDC_NEW_PIN);
    ASSERT_TRUE(control.Configure(keyId, "answer", kChangeRefused));
    EXPECT_EQ(UiText(text::kPinSetFailed), Submit({"", kNewPin, kNewPin}, c.olderChip ? nullptr : "set_tip_failed"));
    ExpectStaysEmptied(IDC_NEW_PIN);
    EXPECT_EQ(UiText(text::kPinSetDone), Submit({"", kNewPin, kNewPin}, c.olderChip ? nullptr : "set_tip_done"));
    ASSERT_TRUE(dialog->Wait(10000));
    EXPECT_EQ(0, dialog->result());
    EXPECT_EQ(0u, VerifyOnKey(kNewPin));
    if (c.olderChip) {
      EXPECT_EQ(1, PinMark());
      EXPECT_EQ(c.refuseFirstMark ? 2 : 1, CommandsSent("D6"));
      EXPECT_EQ(c.refuseFirstMark ? 1 : 0, CommandsSent("20") - 1);  // less the check above
    }
    keydevice::KeyIdentity identity{};
    keydevice::GetKeyIdentity(session(), &identity);
    EXPECT_TRUE(pinui::IsPinChanged(session(), identity.chipVersion));
    ExpectNoPinAtRest({kInitial, kNewPin});
  }
}

// Set-PIN mode only for a key that says it still holds the initial PIN; a
// key that cannot answer counts as changed.
TEST_F(ChangePin, IsPinChangedAsTheKeyAnswers) {
  struct MarkCase {
    const char* profile;
    std::vector<std::string> options;
    const char* refusal;  // an answer that makes the query fail, or null
    bool changed;
  };
  const MarkCase cases[] = {
      {"initial-pin", {}, nullptr, false},
      {"initial-pin", {}, "0020000000,6A88", true},
      {"personalised", {}, nullptr, true},
      {"older-chip", {"pin=" + kInitial, "changed=0"}, nullptr, false},
      {"older-chip", {"pin=" + kInitial, "changed=0"}, "00B0000001,6A82", true},
      {"older-chip", {}, nullptr, true},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.refusal != nullptr ? c.refusal : ""));
    ASSERT_TRUE(control.Reset());
    PlugKey(c.profile, c.options);
    if (c.refusal != nullptr) {
      ASSERT_TRUE(control.Configure(keyId, "answer", c.refusal));
    }
    keydevice::KeyIdentity identity{};
    keydevice::GetKeyIdentity(session(), &identity);
    EXPECT_EQ(c.changed, pinui::IsPinChanged(session(), identity.chipVersion));
    // The refusal answers once: asked again, the key tells its real state.
    if (c.refusal != nullptr) {
      EXPECT_FALSE(pinui::IsPinChanged(session(), identity.chipVersion));
    }
    keydevice::DisconnectKey();
  }
}

// The key waits for its OK button: C and the key's time-out keep the
// dialog with their texts, OK completes the change.
TEST_F(ChangePin, TheKeysButtonsDecide) {
  PlugKey("personalised", {"confirm-change=1", "confirm-seconds=2"});
  Open(text::kChangePinTitle);
  const Entry entry{kPin, kNewPin, kNewPin};

  auto confirmDialog = [&] {
    HWND confirm = nullptr;
    WaitUntil([&] {
      for (HWND w : ThreadWindows(dialog->threadId()))
        if (GetDlgItem(w, IDC_CONFIRM_HEADING) != nullptr) confirm = w;
      return confirm != nullptr;
    });
    return confirm;
  };
  auto submitOnly = [&] {
    TypeInto(Field(IDC_OLD_PIN), entry.oldPin);
    TypeInto(Field(IDC_NEW_PIN), entry.newPin);
    TypeInto(Field(IDC_CONFIRM_PIN), entry.confirmPin);
    PostMessageA(window, WM_COMMAND, IDOK, 0);
  };

  submitOnly();
  HWND confirm = confirmDialog();
  ASSERT_NE(nullptr, confirm);
  EXPECT_EQ(window, GetWindow(confirm, GW_OWNER));
  EXPECT_EQ(UiText(text::kConfirmHeadingChange), WindowText(GetDlgItem(confirm, IDC_CONFIRM_HEADING)));
  ASSERT_TRUE(control.PressCancel(keyId));
  EXPECT_EQ(UiText(text::kCancelledOnKey), TakeTip(dialog->threadId(), "change_tip_cancelled_on_key"));
  ExpectStaysEmptied(IDC_OLD_PIN);

  submitOnly();  // left to time out
  EXPECT_EQ(UiText(text::kConfirmTimedOut), TakeTip(dialog->threadId(), "change_tip_timed_out"));
  ExpectStaysEmptied(IDC_OLD_PIN);
  EXPECT_EQ(0u, VerifyOnKey(kPin));

  ASSERT_TRUE(control.Configure(keyId, "confirm-seconds", "30"));
  submitOnly();
  ASSERT_NE(nullptr, confirmDialog());
  ASSERT_TRUE(control.PressOk(keyId));
  EXPECT_EQ(UiText(text::kPinChangeDone), TakeTip(dialog->threadId()));
  ASSERT_TRUE(dialog->Wait(10000));
  EXPECT_EQ(0, dialog->result());
  EXPECT_EQ(0u, VerifyOnKey(kNewPin));
}

TEST_F(ChangePin, CancelCloseMarkAndEscNeverTouchTheKey) {
  PlugKey("personalised");
  for (int id : {IDCANCEL, IDC_CLOSE_MARK, 0}) {
    ASSERT_TRUE(control.ClearTrace());
    Open(text::kChangePinTitle);
    TypeInto(Field(IDC_OLD_PIN), kPin);
    if (id != 0) {
      PostMessageA(window, WM_COMMAND, id, 0);
    } else {
      PostMessageA(Field(IDC_OLD_PIN), WM_KEYDOWN, VK_ESCAPE, 0);
    }
    ASSERT_TRUE(dialog->Wait(10000)) << id;
    EXPECT_EQ(1, dialog->result()) << id;
    std::vector<keysim::client::TraceLine> trace;
    ASSERT_TRUE(control.Trace(&trace));
    // Opening asks the key for its PIN state; nothing after that.
    for (const auto& line : trace) EXPECT_NE(kChangeIns, line.command.substr(2, 2)) << id;
  }
}

// While OK waits for the key's lock, which another process holds, the
// dialog stays responsive (LockKey dispatches its messages): Cancel, the
// close mark, a close request or OK again arrive then. The one submission
// decides: one CHANGE PIN, and the dialog ends or stays as the key answered.
TEST_F(ChangePin, OneSubmissionWhileTheKeyLockIsAwaited) {
  struct WaitCase {
    const char* name;
    std::vector<Arrival> during;
    Entry entry;
    int tries;
    std::string tip;
    int result;  // -1: the dialog stays
  };
  const Entry right{kPin, kNewPin, kNewPin};
  const std::string done = UiText(text::kPinChangeDone);
  const WaitCase cases[] = {
      {"Cancel", {kCancel}, right, 4, done, 0},
      {"close mark", {kCloseMark}, right, 4, done, 0},
      {"close request", {kCloseRequest}, right, 4, done, 0},
      {"OK again", {kOkAgain}, right, 4, done, 0},
      // A wrong old PIN spends one try, not two: the last-try warning comes.
      {"OK again, wrong old PIN", {kOkAgain, kOkAgain}, {"zz9zz9", kNewPin, kNewPin}, 2,
       UiText(text::kOldPinWrongLastTry), -1},
      {"all of them", {kOkAgain, kCancel, kCloseMark, kCloseRequest, kOkAgain}, right, 4, done, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(control.Reset());
    PlugKey("personalised", {"tries=" + std::to_string(c.tries)});
    Open(text::kChangePinTitle);
    Fill(c.entry);
    ASSERT_NO_FATAL_FAILURE(SubmitWhileTheLockIsHeld(window, mark, *dialog, kChangeIns, c.during));

    EXPECT_EQ(c.tip, TakeTip(dialog->threadId()));
    EXPECT_EQ(1, CommandsSent(kChangeIns));
    if (c.result >= 0) {
      ASSERT_TRUE(dialog->Wait(10000));
      EXPECT_EQ(c.result, dialog->result());
      EXPECT_EQ(0u, VerifyOnKey(kNewPin));
    } else {
      ExpectStaysEmptied(IDC_OLD_PIN);
      PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
      ASSERT_TRUE(dialog->Wait(10000));
      EXPECT_EQ(1, dialog->result());
      EXPECT_EQ(0u, VerifyOnKey(kPin)) << "the key is not locked";
    }
  }
}

// The dialog's setup asks the key whether its PIN was changed, waiting for
// the key's lock (another process holds it here). Keys typed then are not
// taken into a field by the keyboard guard, and a character that reaches a
// field then is masked like any later one: no field holds one in clear.
TEST_F(ChangePin, NothingInClearWhileTheDialogIsSetUp) {
  PlugKey("personalised");
  KeyLockHolder other(session()->deviceName);
  ASSERT_TRUE(other.holding());
  Start();
  ASSERT_TRUE(WaitUntil([&] { return mark.created(); }));
  ASSERT_TRUE(mark.Reached()) << "the setup dispatches while it waits";
  HWND setUp = nullptr;
  EnumThreadWindows(
      dialog->threadId(),
      [](HWND w, LPARAM found) {
        if (GetDlgItem(w, IDC_OLD_PIN) != nullptr) *reinterpret_cast<HWND*>(found) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&setUp));
  ASSERT_NE(nullptr, setUp);
  EXPECT_FALSE(IsWindowVisible(setUp));
  for (WORD vk : {'A', 'B', '7'}) Tap(vk);
  PostMessageA(GetDlgItem(setUp, IDC_OLD_PIN), WM_CHAR, 'x', 1);
  ASSERT_TRUE(mark.Reached());
  ASSERT_TRUE(other.Release());

  window = WaitForThreadWindow(dialog->threadId(), UiText(text::kChangePinTitle));
  ASSERT_EQ(setUp, window);
  EXPECT_EQ(Field(IDC_OLD_PIN), FocusOf(dialog->threadId()));
  for (int id : {IDC_OLD_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN}) {
    const std::string shown = WindowText(Field(id));
    EXPECT_EQ(std::string::npos, shown.find_first_not_of('*')) << id << ": " << shown;
  }
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(dialog->Wait(10000));
}

// Folded as it opens, the dialog shows none of its on-screen keys, in
// every language's dialog units.
TEST_F(ChangePin, FoldedItShowsNoKeys) {
  PlugKey("personalised");
  Open(text::kChangePinTitle);
  ExpectKeysOnlyWhenUnfolded(window, "change_pin");
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(dialog->Wait(10000));
}

}  // namespace
}  // namespace pinui_test
