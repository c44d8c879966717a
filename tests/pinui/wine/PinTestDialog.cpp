#include "PinTestDialog.h"

#include "UiThreadDialog.h"
#include "pinui/guards/NoPasteEdit.h"
#include "pinui/guards/PinGuards.h"
#include "pinui/keyboard/PinFieldProtocol.h"
#include "pinui/look/ImageButton.h"
#include "pinui/masking/MaskPinEdit.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui_test {
namespace {

constexpr UINT kRevealMessage = WM_APP + 1;
constexpr UINT kUnfoldedMessage = WM_APP + 2;

struct Reveal {
  int fieldId;
  char pin[33];
};

void SetText(HWND dialog, int controlId, int textId) {
  char text[256] = {};
  pinui::LoadUiText(textId, text, sizeof text);
  if (controlId == 0)
    SetWindowTextA(dialog, text);
  else
    SetDlgItemTextA(dialog, controlId, text);
}

void InitPinTest(HWND dialog, PinTestSetup* setup) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(setup));
  static const int kVerifyFields[] = {IDC_VERIFY_PIN};
  static const int kChangeFields[] = {IDC_OLD_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN};
  const bool verify = setup->templateId == IDD_VERIFY_PIN;
  const int* fields = verify ? kVerifyFields : kChangeFields;
  const int count = verify ? 1 : 3;
  if (verify) {
    SetText(dialog, 0, pinui::text::kVerifyPinTitle);
    SetText(dialog, IDC_VERIFY_LABEL, pinui::text::kVerifyPinLabel);
    SetText(dialog, IDOK, pinui::text::kVerifyOkButton);
    SetText(dialog, IDCANCEL, pinui::text::kVerifyCancelButton);
  } else {
    SetText(dialog, 0, pinui::text::kChangePinTitle);
    SetText(dialog, IDC_PIN_RULE_LINE, pinui::text::kPinRuleLine);
    SetText(dialog, IDC_OLD_PIN_LABEL, pinui::text::kOldPinLabel);
    SetText(dialog, IDC_NEW_PIN_LABEL, pinui::text::kNewPinLabel);
    SetText(dialog, IDC_CONFIRM_PIN_LABEL, pinui::text::kConfirmPinLabel);
    SetText(dialog, IDOK, pinui::text::kModifyButton);
    SetText(dialog, IDCANCEL, pinui::text::kCancelButton);
    setup->look.buttonColours = true;
  }
  const unsigned maxLength = pinui::PinMaxLength();
  pinui::InitDialogLook(dialog, verify ? IDB_BANNER : IDB_BANNER_CHANGE_PIN, &setup->look);
  setup->keyboard = new pinui::SoftKeyboard(nullptr, dialog);
  setup->keyboard->SetTarget(GetDlgItem(dialog, fields[0]));
  setup->keyboard->SetMaxLength(maxLength);
  for (int i = 0; i < count; ++i) {
    if (setup->noPaste) pinui::SubclassNoPaste(GetDlgItem(dialog, fields[i]));
    SendDlgItemMessageA(dialog, fields[i], EM_LIMITTEXT, maxLength, 0);
  }
  pinui::MakeImageButton(dialog, IDC_KEYBOARD_TOGGLE);
  pinui::MakeImageButton(dialog, IDOK);
  pinui::MakeImageButton(dialog, IDCANCEL);
  pinui::FoldDialog(dialog);
  pinui::StartPinEntry(&setup->entry, fields, count);
}

void EndPinTest(HWND dialog, PinTestSetup* setup, INT_PTR result) {
  if (setup != nullptr) {
    delete setup->keyboard;
    setup->keyboard = nullptr;
    pinui::ReleaseDialogLook(&setup->look);
  }
  pinui::RemovePinGuards();
  EndDialog(dialog, result);
}

}  // namespace

INT_PTR CALLBACK PinTestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* setup = reinterpret_cast<PinTestSetup*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    InitPinTest(dialog, reinterpret_cast<PinTestSetup*>(lParam));
    SignalDialogReady(dialog);
    return TRUE;
  }
  if (setup == nullptr) return FALSE;
  INT_PTR lookResult = 0;
  if (pinui::HandleDialogLook(dialog, message, wParam, lParam, setup->look, &lookResult))
    return lookResult;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (setup->keyboard != nullptr && setup->keyboard->OnKeyCommand(dialog, id)) return TRUE;
      if (id == IDC_KEYBOARD_TOGGLE) {
        pinui::ToggleKeyboard(setup->keyboard);
      } else if (pinui::ShadowOf(&setup->entry, id) != nullptr) {
        pinui::OnPinFieldNotify(dialog, id, HIWORD(wParam), setup->keyboard, &setup->entry,
                                setup->templateId == IDD_CHANGE_PIN);
      } else if (id == IDOK || id == IDCANCEL || id == IDC_CLOSE_MARK) {
        EndPinTest(dialog, setup, id);
      }
      return TRUE;
    }
    case WM_DRAWITEM:
      if (setup->keyboard != nullptr)
        setup->keyboard->DrawKey(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case kRevealMessage: {
      auto* reveal = reinterpret_cast<Reveal*>(lParam);
      const pinui::PinShadow* shadow = pinui::ShadowOf(&setup->entry, reveal->fieldId);
      if (shadow != nullptr) {
        const std::size_t n = pinui::RevealPin(*shadow, setup->entry.mask,
                                               reinterpret_cast<unsigned char*>(reveal->pin), 32);
        reveal->pin[n] = '\0';
      }
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, shadow != nullptr);
      return TRUE;
    }
    case kUnfoldedMessage:
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT,
                        setup->keyboard != nullptr && setup->keyboard->unfolded());
      return TRUE;
    case WM_CLOSE:
      EndPinTest(dialog, setup, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

std::string RevealedPin(HWND dialog, int fieldId) {
  Reveal reveal{fieldId, {}};
  SendMessageA(dialog, kRevealMessage, 0, reinterpret_cast<LPARAM>(&reveal));
  return reveal.pin;
}

bool KeyboardUnfolded(HWND dialog) { return SendMessageA(dialog, kUnfoldedMessage, 0, 0) != 0; }

INT_PTR CALLBACK ShowcaseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* setup = reinterpret_cast<ShowcaseSetup*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    setup = reinterpret_cast<ShowcaseSetup*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(setup));
    pinui::InitDialogLook(dialog, setup->bannerId, &setup->look);
    for (int id : {IDOK, IDCANCEL, IDC_REPAIR_NOW}) pinui::MakeImageButton(dialog, id);
    pinui::CenterOnOwner(dialog);
    SignalDialogReady(dialog);
    return TRUE;
  }
  if (setup == nullptr) return FALSE;
  INT_PTR lookResult = 0;
  if (pinui::HandleDialogLook(dialog, message, wParam, lParam, setup->look, &lookResult))
    return lookResult;
  if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)) {
    pinui::ReleaseDialogLook(&setup->look);
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace pinui_test
