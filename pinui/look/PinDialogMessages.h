// The messages both PIN dialogs answer alike once their state exists: the
// shared look first, then commands, the on-screen keys' drawing, and the
// end with "cancelled" when the window closes (a close request, like the
// buttons, is dropped while a submission runs; a destroyed window ends).
#pragma once

#include <windows.h>

#include "pinui/keyboard/SoftKeyboard.h"
#include "pinui/look/DialogLifetime.h"
#include "pinui/look/DialogLook.h"
#include "pinui/rules/PinOutcome.h"

namespace pinui {

// State: a dialog's state with `look`, `keyboard` and `lifetime` members.
template <typename State>
INT_PTR HandlePinDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                               State* state, bool (*onCommand)(HWND, State*, int, int),
                               void (*end)(HWND, State*, INT_PTR)) {
  INT_PTR lookResult = 0;
  if (HandleDialogLook(dialog, message, wParam, lParam, state->look, &lookResult))
    return lookResult;
  switch (message) {
    case WM_COMMAND:
      return onCommand(dialog, state, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_DRAWITEM:
      if (state->keyboard != nullptr)
        state->keyboard->DrawKey(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      if (!state->lifetime.submitting()) end(dialog, state, kPinDialogCancelled);
      return TRUE;
    case WM_DESTROY:
      end(dialog, state, kPinDialogCancelled);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace pinui
