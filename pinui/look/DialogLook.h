// The look every dialog of the PIN interface shares: the banner painted
// across the top, the close mark, dragging by the banner, white background.
#pragma once

#include <windows.h>

namespace pinui {

struct DialogLook {
  HBITMAP banner = nullptr;
  HBITMAP closeMark = nullptr;
  bool buttonColours = false;  // also answer the buttons' colour requests
};

// On initialisation: loads the banner bitmap and the close mark, and shows
// the close mark in control 3012.
void InitDialogLook(HWND dialog, int bannerId, DialogLook* look);

// Paint, colour requests and the left-button press that starts a drag.
// Returns true when it handled the message; *result is then the dialog
// procedure's answer.
bool HandleDialogLook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                      const DialogLook& look, INT_PTR* result);

// Paints the banner across the top into a paint in progress (for a dialog
// that paints more than the banner).
void DrawBanner(HWND dialog, HDC dc, const DialogLook& look);

// When the dialog closes.
void ReleaseDialogLook(DialogLook* look);

// Moves the dialog, keeping its size and z-order, to the centre of its
// owner (the desktop when it has none).
void CenterOnOwner(HWND dialog);

}  // namespace pinui
