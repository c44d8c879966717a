// A test host for the PIN interface's foundation: a PIN dialog template
// wired the way the PIN dialogs wire it (look, image buttons, on-screen
// keyboard, guards, masking, folding), without any key behind it.
#pragma once

#include <windows.h>

#include <string>

#include "pinui/keyboard/SoftKeyboard.h"
#include "pinui/look/DialogLook.h"
#include "pinui/masking/PinEntry.h"

namespace pinui_test {

struct PinTestSetup {
  int templateId;      // IDD_VERIFY_PIN or IDD_CHANGE_PIN
  bool noPaste;        // subclass the fields with NoPasteEditProc
  // Filled by the dialog.
  pinui::PinEntry entry{};
  pinui::SoftKeyboard* keyboard = nullptr;
  pinui::DialogLook look{};
};

INT_PTR CALLBACK PinTestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The plain PIN of a field, read on the dialog's thread.
std::string RevealedPin(HWND dialog, int fieldId);
// Whether the keyboard is unfolded, read on the dialog's thread.
bool KeyboardUnfolded(HWND dialog);

// A dialog showing the shared look only (banner, image buttons), for the
// templates without PIN fields.
struct ShowcaseSetup {
  int bannerId;
  pinui::DialogLook look{};
};

INT_PTR CALLBACK ShowcaseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace pinui_test
