// The interface's own message box: banner, text, an icon chosen by the
// style bits (TipStyle.h), OK alone or OK and Cancel.
#pragma once

#include <windows.h>

namespace pinui {

// Shows the TipBox modally over the owner and returns when it is closed.
// The title is cut to 255 bytes, the text to 1023. When the box cannot be
// created over the owner it is shown once more without one.
void ShowTipBox(HWND owner, const char* text, const char* title, unsigned style);

}  // namespace pinui
