// What a PIN dialog does for its PIN fields and its keyboard: the fields'
// notifications (guards while focused, masking on change), folding the
// keyboard away when the dialog opens, and button 607.
#pragma once

#include <windows.h>

#include "pinui/keyboard/SoftKeyboard.h"
#include "pinui/masking/PinEntry.h"

namespace pinui {

// A field's notification (EN_SETFOCUS, EN_CHANGE, EN_KILLFOCUS). The
// keyboard may be null (the dialog then has no on-screen keys);
// followFocus: the focused field becomes the keyboard's target.
void OnPinFieldNotify(HWND dialog, int fieldId, int notification, SoftKeyboard* keyboard,
                      PinEntry* entry, bool followFocus);

// Folds the dialog down to the bottom of control 600, or to the top of the
// on-screen keys where they reach higher, and centres it on its owner.
void FoldDialog(HWND dialog);

// Button 607: folds or unfolds, and gives the focus back to the window
// that had it.
void ToggleKeyboard(SoftKeyboard* keyboard);

}  // namespace pinui
