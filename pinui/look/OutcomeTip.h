// The PIN dialogs' messages: a check's or a key answer's text, filled in
// and shown in a TipBox over the dialog, titled with the tip title.
#pragma once

#include <windows.h>

#include "pinui/rules/PinOutcome.h"

namespace pinui {

// Nothing is shown for an outcome without text.
void ShowOutcomeTip(HWND owner, const PinOutcome& outcome);

// Sets the window text of control `controlId` (0: the dialog itself) to
// text `textId` in the user's language.
void SetUiWindowText(HWND dialog, int controlId, int textId);

}  // namespace pinui
