// While a PIN field has the focus: a low-level keyboard hook that, while
// the field's dialog is the foreground window, takes every physical key out
// of the input stream and types its character into the field itself, and a
// mouse hook that keeps selections out of it.
#pragma once

#include <windows.h>

namespace pinui {

// Installs both hooks aimed at the field (any hooks still installed are
// removed first). Failures are not fatal: the field still takes ordinary,
// masked input.
void InstallPinGuards(HWND field);
// Removes whichever hook is installed.
void RemovePinGuards();

LRESULT CALLBACK KeyboardGuardProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MouseGuardProc(int code, WPARAM wParam, LPARAM lParam);

}  // namespace pinui
