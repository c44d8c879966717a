// A PIN field that refuses pasting (the change-PIN dialog's three fields).
#pragma once

#include <windows.h>

namespace pinui {

LRESULT CALLBACK NoPasteEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
void SubclassNoPaste(HWND edit);

}  // namespace pinui
