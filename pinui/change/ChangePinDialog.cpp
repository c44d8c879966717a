#include "pinui/change/ChangePinDialog.h"

#include <new>
#include <string_view>

#include "common/platform/Platform.h"
#include "keydevice/pin/PinCache.h"
#include "keydevice/pin/PinOperations.h"
#include "pinui/change/PinChangedMark.h"
#include "pinui/confirm/KeyConfirmRequest.h"
#include "pinui/guards/NoPasteEdit.h"
#include "pinui/guards/PinGuards.h"
#include "pinui/keyboard/PinFieldProtocol.h"
#include "pinui/keyboard/SoftKeyboard.h"
#include "pinui/look/DialogGeometry.h"
#include "pinui/look/DialogLifetime.h"
#include "pinui/look/DialogVerdict.h"
#include "pinui/look/DialogLook.h"
#include "pinui/look/ImageButton.h"
#include "pinui/look/OutcomeTip.h"
#include "pinui/look/PinDialogMessages.h"
#include "pinui/masking/MaskPinEdit.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/rules/PinChecks.h"
#include "pinui/rules/PinRules.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

constexpr int kProtectedForm = 1;
constexpr int kUserPin = 0;
constexpr int kChangeFields[] = {IDC_OLD_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN};
constexpr int kOld = 0, kNew = 1, kConfirm = 2;

// Set-PIN mode's two rows, in client pixels at 96 dots per inch.
constexpr long kRowLeft = 11;
constexpr long kFieldGap = 14;
constexpr long kNewRowTop = 97;
constexpr long kConfirmRowTop = 132;
constexpr int kRowGrowth = 3;

struct ChangeDialogState {
  keydevice::KeySession* session = nullptr;
  SoftKeyboard* keyboard = nullptr;
  DialogLook look;
  PinEntry entry;
  DialogLifetime lifetime;
  DialogVerdict* verdict = nullptr;  // the caller's record
};

// A PIN revealed from its field, wiped when it goes.
struct PlainPin {
  unsigned char bytes[kShadowMaskSize + 1] = {};
  std::size_t length = 0;
  ~PlainPin() { Wipe(); }
  void Wipe() {
    platform::SecureWipe(bytes, sizeof bytes);
    length = 0;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes), length}; }
};

void DestroyKeyboard(ChangeDialogState* state) {
  delete state->keyboard;
  state->keyboard = nullptr;
}

// Moves a control to (x, y) of the client area, its width kept, its height
// grown.
void PlaceRowControl(HWND dialog, int id, long x, long y) {
  HWND control = GetDlgItem(dialog, id);
  RECT r{};
  GetWindowRect(control, &r);
  MoveWindow(control, static_cast<int>(x), static_cast<int>(y), r.right - r.left,
             r.bottom - r.top + kRowGrowth, TRUE);
}

long ControlWidth(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  return r.right - r.left;
}

void EnterSetPinMode(HWND dialog) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const long left = DpiScaled(kRowLeft, dpi);
  const long gap = DpiScaled(kFieldGap, dpi);
  const long newTop = DpiScaled(kNewRowTop, dpi);
  const long confirmTop = DpiScaled(kConfirmRowTop, dpi);
  PlaceRowControl(dialog, IDC_NEW_PIN_LABEL, left, newTop);
  PlaceRowControl(dialog, IDC_NEW_PIN, ControlWidth(dialog, IDC_NEW_PIN_LABEL) + gap, newTop);
  PlaceRowControl(dialog, IDC_CONFIRM_PIN_LABEL, left, confirmTop);
  PlaceRowControl(dialog, IDC_CONFIRM_PIN, ControlWidth(dialog, IDC_CONFIRM_PIN_LABEL) + gap,
                  confirmTop);
  ShowWindow(GetDlgItem(dialog, IDC_OLD_PIN_LABEL), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_OLD_PIN), SW_HIDE);
  SetUiWindowText(dialog, 0, text::kSetPinTitle);
  SetUiWindowText(dialog, IDOK, text::kSetButton);
}

bool InSetPinMode(keydevice::KeySession* session, keydevice::KeyIdentity* identity) {
  keydevice::GetKeyIdentity(session, identity);
  return !IsPinChanged(session, identity->chipVersion);
}

void InitChangeDialog(HWND dialog, ChangeDialogState* state,
                      keydevice::KeySession* const* currentSession) {
  // The key query below waits for the key's lock, dispatching messages.
  DialogWorkScope<ChangeDialogState> work(state);
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  SetUiWindowText(dialog, 0, text::kChangePinTitle);
  SetUiWindowText(dialog, IDC_PIN_RULE_LINE, text::kPinRuleLine);
  SetUiWindowText(dialog, IDC_OLD_PIN_LABEL, text::kOldPinLabel);
  SetUiWindowText(dialog, IDC_NEW_PIN_LABEL, text::kNewPinLabel);
  SetUiWindowText(dialog, IDC_CONFIRM_PIN_LABEL, text::kConfirmPinLabel);
  SetUiWindowText(dialog, IDOK, text::kModifyButton);
  SetUiWindowText(dialog, IDCANCEL, text::kCancelButton);
  const unsigned maxLength = PinMaxLength();
  state->look.buttonColours = true;
  InitDialogLook(dialog, IDB_BANNER_CHANGE_PIN, &state->look);
  state->keyboard = new (std::nothrow) SoftKeyboard(UiModule(), dialog);
  if (state->keyboard != nullptr) {
    state->keyboard->SetTarget(GetDlgItem(dialog, IDC_OLD_PIN));
    state->keyboard->SetMaxLength(maxLength);
  }
  for (int id : kChangeFields) {
    SubclassNoPaste(GetDlgItem(dialog, id));
    SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, maxLength, 0);
  }
  // Masking first: whatever reaches a field from here on is masked.
  StartPinEntry(&state->entry, kChangeFields, 3);
  MakeImageButton(dialog, IDC_KEYBOARD_TOGGLE);
  MakeImageButton(dialog, IDOK);
  MakeImageButton(dialog, IDCANCEL);
  FoldDialog(dialog);
  state->session = currentSession != nullptr ? *currentSession : nullptr;
  keydevice::KeyIdentity identity{};
  const bool setPinMode = InSetPinMode(state->session, &identity);
  if (setPinMode) EnterSetPinMode(dialog);
  if (state->lifetime.ended()) return;
  // The focus installs the keyboard guard: only now, with the masking ready
  // and the key's answer in, so that no key is taken while the dialog is
  // still being set up.
  HWND first = GetDlgItem(dialog, setPinMode ? IDC_NEW_PIN : IDC_OLD_PIN);
  SetFocus(first);
  if (state->keyboard != nullptr) state->keyboard->SetTarget(first);
  CenterOnOwner(dialog);
}

void StayAfter(HWND dialog, const PinOutcome& outcome, bool setPinMode) {
  ShowOutcomeTip(dialog, outcome);
  for (int id : kChangeFields) SetDlgItemTextA(dialog, id, "");
  SetFocus(GetDlgItem(dialog, setPinMode ? IDC_NEW_PIN : IDC_OLD_PIN));
}

// Work of the dialog on the stack (a submission, the setup's key query)
// keeps the state; the last of it frees the state when it returns.
void EndChangeDialog(HWND dialog, ChangeDialogState* state, INT_PTR result) {
  RemovePinGuards();
  if (state != nullptr) {
    if (!state->lifetime.End()) return;
    if (state->verdict != nullptr) state->verdict->Decide(result);
    DestroyKeyboard(state);
    ReleaseDialogLook(&state->look);
    WipePinEntry(&state->entry);
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (state->lifetime.idle()) delete state;
  }
  EndDialog(dialog, result);
}

// Older chips: the mark that ends set-PIN mode. A failed marking is tried
// once more with the new PIN verified.
void RecordPinChanged(keydevice::KeySession* session, std::uint32_t chipVersion,
                      const PlainPin& newPin) {
  if (chipVersion >= kFirstNewerChipVersion || MarkPinChanged(session)) return;
  keydevice::VerifyPin(session, kProtectedForm, kUserPin, newPin.bytes, newPin.length);
  MarkPinChanged(session);
}

// OK: true when the dialog has ended.
bool SubmitPinChange(HWND dialog, ChangeDialogState* state) {
  PlainPin pins[3];
  for (int i = 0; i < 3; ++i) {
    pins[i].length = RevealPin(state->entry.shadows[i], state->entry.mask, pins[i].bytes,
                               kShadowMaskSize);
    platform::SecureWipe(&state->entry.shadows[i], sizeof state->entry.shadows[i]);
  }
  keydevice::KeyIdentity identity{};
  const bool setPinMode = InSetPinMode(state->session, &identity);
  // The window went while the key was asked: nothing is sent.
  if (state->lifetime.ended()) return true;
  if (setPinMode) {
    pins[kOld].Wipe();
    pins[kOld].length = kInitialPin.size();
    kInitialPin.copy(reinterpret_cast<char*>(pins[kOld].bytes), kInitialPin.size());
  }
  const PinLengthBounds bounds{PinMinLength(), PinMaxLength()};
  const PinOutcome check =
      CheckNewPin(pins[kOld].view(), pins[kNew].view(), pins[kConfirm].view(), bounds);
  if (check.textId != 0) {
    for (PlainPin& pin : pins) pin.Wipe();
    StayAfter(dialog, check, setPinMode);
    return false;
  }

  std::uint32_t answer =
      keydevice::ChangePin(state->session, kProtectedForm, kUserPin, pins[kOld].bytes,
                           pins[kOld].length, pins[kNew].bytes, pins[kNew].length);
  pins[kOld].Wipe();
  // No PIN stays cached across a change, whatever became of it.
  keydevice::PinCacheClear(state->session, nullptr, keydevice::kUserPinCacheSlot);
  if (KeyWaitsForButton(answer)) {
    KeyConfirmRequest request;
    request.session = state->session;
    request.kind = ConfirmKind::kChangePin;
    request.modelCode = static_cast<std::int32_t>(identity.modelCode);
    request.setPinFlag = setPinMode ? 1 : 0;
    answer = static_cast<std::uint32_t>(ShowKeyConfirmDialog(dialog, &request));
  }
  if (answer == 0) RecordPinChanged(state->session, identity.chipVersion, pins[kNew]);
  pins[kNew].Wipe();
  pins[kConfirm].Wipe();

  const PinOutcome outcome = ChangeAnswerOutcome(answer, setPinMode);
  // The window went while the key was asked: no one to tell.
  if (state->lifetime.ended()) return true;
  if (outcome.dialogResult == kDialogStays) {
    StayAfter(dialog, outcome, setPinMode);
    return false;
  }
  if (outcome.dialogResult == kPinDialogDone) DestroyKeyboard(state);
  ShowOutcomeTip(dialog, outcome);
  EndChangeDialog(dialog, state, outcome.dialogResult);
  return true;
}

bool IsPinField(int id) { return id == IDC_OLD_PIN || id == IDC_NEW_PIN || id == IDC_CONFIRM_PIN; }

bool OnCommand(HWND dialog, ChangeDialogState* state, int id, int notification) {
  // While the key is asked, the dialog waits for its answer: no second
  // submission, no end under it. The fields still mask what they get.
  if (state->lifetime.submitting() && !IsPinField(id)) return true;
  if (state->keyboard != nullptr && state->keyboard->OnKeyCommand(dialog, id)) return true;
  switch (id) {
    case IDOK:
      if (!state->lifetime.BeginSubmission()) return true;
      SubmitPinChange(dialog, state);
      if (state->lifetime.EndSubmission()) delete state;
      return true;
    case IDCANCEL:
    case IDC_CLOSE_MARK:
      EndChangeDialog(dialog, state, kPinDialogCancelled);
      return true;
    case IDC_KEYBOARD_TOGGLE:
      ToggleKeyboard(state->keyboard);
      return true;
    case IDC_OLD_PIN:
    case IDC_NEW_PIN:
    case IDC_CONFIRM_PIN:
      OnPinFieldNotify(dialog, id, notification, state->keyboard, &state->entry, true);
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK ChangePinDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ChangeDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    auto* fresh = new (std::nothrow) ChangeDialogState{};
    if (fresh == nullptr) {
      EndDialog(dialog, -1);
      return TRUE;
    }
    auto* verdict = reinterpret_cast<DialogVerdict*>(lParam);
    fresh->verdict = verdict;
    InitChangeDialog(dialog, fresh, reinterpret_cast<keydevice::KeySession* const*>(verdict->parameter));
    // FALSE: the focus has been set.
    return FALSE;
  }
  if (state == nullptr) return FALSE;
  return HandlePinDialogMessage(dialog, message, wParam, lParam, state, OnCommand, EndChangeDialog);
}

}  // namespace

INT_PTR ShowChangePinDialog(HWND owner, keydevice::KeySession* const* currentSession) {
  DialogVerdict verdict;
  verdict.parameter = reinterpret_cast<LPARAM>(currentSession);
  DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_CHANGE_PIN), owner, ChangePinDialogProc, reinterpret_cast<LPARAM>(&verdict));
  return verdict.Outcome();
}

}  // namespace pinui
