#include "pinui/keyboard/PinFieldProtocol.h"

#include "pinui/guards/PinGuards.h"
#include "pinui/keyboard/KeyboardLayout.h"
#include "pinui/look/DialogGeometry.h"
#include "pinui/look/DialogLook.h"
#include "pinui/masking/MaskPinEdit.h"
#include "pinui/resources/ResourceIds.h"

namespace pinui {

void OnPinFieldNotify(HWND dialog, int fieldId, int notification, SoftKeyboard* keyboard,
                      PinEntry* entry, bool followFocus) {
  HWND field = GetDlgItem(dialog, fieldId);
  switch (notification) {
    case EN_SETFOCUS:
      InstallPinGuards(field);
      SetFocus(field);
      // The caret stays at the end: new characters are always appended.
      SendMessageA(field, WM_KEYDOWN, VK_END, 0);
      if (followFocus && keyboard != nullptr) keyboard->SetTarget(field);
      break;
    case EN_CHANGE:
      MaskPinEdit(dialog, fieldId, entry);
      break;
    case EN_KILLFOCUS:
      RemovePinGuards();
      break;
    default:
      break;
  }
}

void FoldDialog(HWND dialog) {
  RECT window{}, marker{}, topKey{};
  GetWindowRect(dialog, &window);
  GetWindowRect(GetDlgItem(dialog, IDC_FOLD_MARKER), &marker);
  const ScreenRect dialogRect{window.left, window.top, window.right, window.bottom};
  const ScreenRect markerRect{marker.left, marker.top, marker.right, marker.bottom};
  // The first character key lies in the keyboard's top row; without the
  // keyboard object there are no keys to keep out of sight.
  HWND firstKey = GetDlgItem(dialog, kFirstCharacterKey);
  const long height = firstKey != nullptr && GetWindowRect(firstKey, &topKey)
                          ? FoldedHeightAboveKeyboard(dialogRect, markerRect, topKey.top)
                          : FoldedHeight(dialogRect, markerRect);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, static_cast<int>(height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterOnOwner(dialog);
}

void ToggleKeyboard(SoftKeyboard* keyboard) {
  if (keyboard == nullptr) return;
  HWND focus = GetFocus();
  keyboard->Toggle();
  if (focus != nullptr) SetFocus(focus);
}

}  // namespace pinui
