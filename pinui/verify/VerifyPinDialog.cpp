#include "pinui/verify/VerifyPinDialog.h"

#include <new>

#include "common/platform/Platform.h"
#include "keydevice/pin/PinCache.h"
#include "keydevice/pin/PinOperations.h"
#include "pinui/confirm/KeyConfirmRequest.h"
#include "pinui/guards/PinGuards.h"
#include "pinui/keyboard/PinFieldProtocol.h"
#include "pinui/keyboard/SoftKeyboard.h"
#include "pinui/look/DialogLifetime.h"
#include "pinui/look/DialogVerdict.h"
#include "pinui/look/DialogLook.h"
#include "pinui/look/ImageButton.h"
#include "pinui/look/OutcomeTip.h"
#include "pinui/look/PinDialogMessages.h"
#include "pinui/masking/MaskPinEdit.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/rules/PinChecks.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"
#include "pinui/verify/VerifiedPin.h"

namespace pinui {
namespace {

constexpr int kProtectedForm = 1;
constexpr int kUserPin = 0;
constexpr int kVerifyFields[] = {IDC_VERIFY_PIN};
// SubmitPinVerify's answer when the dialog goes on (the value of a cancel,
// which OK never ends with).
constexpr int kSubmitStays = kPinDialogCancelled;

struct VerifyDialogState {
  keydevice::KeySession* session = nullptr;
  SoftKeyboard* keyboard = nullptr;
  DialogLook look;
  DialogLifetime lifetime;
  DialogVerdict* verdict = nullptr;  // the caller's record
};

VerifyDialogState* StateOf(HWND dialog) {
  return reinterpret_cast<VerifyDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void DestroyKeyboard(VerifyDialogState* state) {
  delete state->keyboard;
  state->keyboard = nullptr;
}

void InitVerifyDialog(HWND dialog, VerifyDialogState* state,
                      keydevice::KeySession* const* currentSession) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  SetUiWindowText(dialog, 0, text::kVerifyPinTitle);
  SetUiWindowText(dialog, IDC_VERIFY_LABEL, text::kVerifyPinLabel);
  SetUiWindowText(dialog, IDOK, text::kVerifyOkButton);
  SetUiWindowText(dialog, IDCANCEL, text::kVerifyCancelButton);
  const unsigned maxLength = PinMaxLength();
  SendDlgItemMessageA(dialog, IDC_VERIFY_PIN, EM_LIMITTEXT, maxLength, 0);
  InitDialogLook(dialog, IDB_BANNER, &state->look);
  state->keyboard = new (std::nothrow) SoftKeyboard(UiModule(), dialog);
  if (state->keyboard != nullptr) {
    state->keyboard->SetTarget(GetDlgItem(dialog, IDC_VERIFY_PIN));
    state->keyboard->SetMaxLength(maxLength);
  }
  MakeImageButton(dialog, IDC_KEYBOARD_TOGGLE);
  MakeImageButton(dialog, IDOK);
  MakeImageButton(dialog, IDCANCEL);
  FoldDialog(dialog);
  state->session = currentSession != nullptr ? *currentSession : nullptr;
  StartPinEntry(VerifyPinEntry(), kVerifyFields, 1);
}

// Shows a message that keeps the dialog open and readies the field for the
// next try.
void StayAfter(HWND dialog, const PinOutcome& outcome) {
  ShowOutcomeTip(dialog, outcome);
  SetDlgItemTextA(dialog, IDC_VERIFY_PIN, "");
  SetFocus(GetDlgItem(dialog, IDC_VERIFY_PIN));
}

// OK: kPinDialogDone, kSubmitStays or kPinDialogLocked.
int SubmitPinVerify(HWND dialog, VerifyDialogState* state) {
  PinEntry* entry = VerifyPinEntry();
  unsigned char pin[kShadowMaskSize + 1] = {};
  const std::size_t n = RevealPin(entry->shadows[0], entry->mask, pin, kShadowMaskSize);
  const PinLengthBounds bounds{PinMinLength(), PinMaxLength()};
  const PinOutcome check =
      CheckVerifyPin({reinterpret_cast<const char*>(pin), n}, bounds);
  if (check.textId != 0) {
    platform::SecureWipe(pin, sizeof pin);
    StayAfter(dialog, check);
    return kSubmitStays;
  }

  keydevice::KeyIdentity identity{};
  keydevice::GetKeyIdentity(state->session, &identity);
  std::uint32_t answer = keydevice::VerifyPin(state->session, kProtectedForm, kUserPin, pin, n);
  if (KeyWaitsForButton(answer)) {
    KeyConfirmRequest request;
    request.session = state->session;
    request.kind = ConfirmKind::kVerifyPin;
    request.modelCode = static_cast<std::int32_t>(identity.modelCode);
    request.setPinFlag = 0;
    answer = static_cast<std::uint32_t>(ShowKeyConfirmDialog(dialog, &request));
  }
  if (answer == 0) {
    keydevice::PinCacheWrite(state->session, keydevice::kUserPinCacheSlot, pin, n);
    platform::SecureWipe(pin, sizeof pin);
    return kPinDialogDone;
  }
  platform::SecureWipe(pin, sizeof pin);
  keydevice::PinCacheClear(state->session, nullptr, keydevice::kUserPinCacheSlot);
  const PinOutcome outcome = VerifyAnswerOutcome(answer);
  // The window went while the key was asked: no one to tell.
  if (state->lifetime.ended()) return kSubmitStays;
  if (outcome.dialogResult == kPinDialogLocked) {
    ShowOutcomeTip(dialog, outcome);
    return kPinDialogLocked;
  }
  StayAfter(dialog, outcome);
  return kSubmitStays;
}

// A submission on the stack keeps the state; it frees it when it returns.
void EndVerifyDialog(HWND dialog, VerifyDialogState* state, INT_PTR result) {
  RemovePinGuards();
  if (state != nullptr) {
    if (!state->lifetime.End()) return;
    if (state->verdict != nullptr) state->verdict->Decide(result);
    DestroyKeyboard(state);
    ReleaseDialogLook(&state->look);
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (state->lifetime.idle()) delete state;
  }
  // Only a verified PIN is kept for the caller.
  if (result != kPinDialogDone) TakeVerifiedPin(nullptr);
  EndDialog(dialog, result);
}

bool OnCommand(HWND dialog, VerifyDialogState* state, int id, int notification) {
  // While the key is asked, the dialog waits for its answer: no second
  // submission, no end under it. The field still masks what it gets.
  if (state->lifetime.submitting() && id != IDC_VERIFY_PIN) return true;
  if (state->keyboard != nullptr && state->keyboard->OnKeyCommand(dialog, id)) return true;
  switch (id) {
    case IDOK: {
      if (!state->lifetime.BeginSubmission()) return true;
      const int result = SubmitPinVerify(dialog, state);
      if (result != kSubmitStays && !state->lifetime.ended())
        EndVerifyDialog(dialog, state, result);
      if (state->lifetime.EndSubmission()) delete state;
      return true;
    }
    case IDCANCEL:
    case IDC_CLOSE_MARK:
      EndVerifyDialog(dialog, state, kPinDialogCancelled);
      return true;
    case IDC_KEYBOARD_TOGGLE:
      ToggleKeyboard(state->keyboard);
      return true;
    case IDC_VERIFY_PIN:
      OnPinFieldNotify(dialog, id, notification, state->keyboard, VerifyPinEntry(), false);
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK VerifyPinDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  VerifyDialogState* state = StateOf(dialog);
  if (message == WM_INITDIALOG) {
    auto* fresh = new (std::nothrow) VerifyDialogState{};
    if (fresh == nullptr) {
      EndDialog(dialog, -1);
      return TRUE;
    }
    auto* verdict = reinterpret_cast<DialogVerdict*>(lParam);
    fresh->verdict = verdict;
    InitVerifyDialog(dialog, fresh, reinterpret_cast<keydevice::KeySession* const*>(verdict->parameter));
    // TRUE: the system focuses field 3007, whose notification installs the
    // guards.
    return TRUE;
  }
  if (state == nullptr) return FALSE;
  return HandlePinDialogMessage(dialog, message, wParam, lParam, state, OnCommand, EndVerifyDialog);
}

}  // namespace

INT_PTR ShowVerifyPinDialog(HWND owner, keydevice::KeySession* const* currentSession) {
  DialogVerdict verdict;
  verdict.parameter = reinterpret_cast<LPARAM>(currentSession);
  DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_VERIFY_PIN), owner, VerifyPinDialogProc, reinterpret_cast<LPARAM>(&verdict));
  // Only a verified PIN is kept for the caller.
  if (verdict.Outcome() != kPinDialogDone) TakeVerifiedPin(nullptr);
  return verdict.Outcome();
}

}  // namespace pinui
