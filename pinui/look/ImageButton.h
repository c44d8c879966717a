// Push buttons drawn as pictures: the face bitmap follows from the button's
// id (OK, Cancel, soft-keyboard toggle, repair now). The button's window
// text may be set; it is never painted.
#pragma once

#include <windows.h>

namespace pinui {

LRESULT CALLBACK ImageButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// Subclasses the dialog's control `id` with ImageButtonProc.
void MakeImageButton(HWND dialog, int id);

// The face bitmap id of an image button, 0 for an id without a face.
int ImageButtonFace(int controlId);

}  // namespace pinui
