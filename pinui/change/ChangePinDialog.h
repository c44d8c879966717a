// Dialog 501: changes the key's PIN, or sets the first one on a key that
// still holds the initial PIN (set-PIN mode: new and confirm only, the
// initial PIN sent as the old one). Every outcome is told in a TipBox.
#pragma once

#include <windows.h>

#include "keydevice/session/KeySession.h"

namespace pinui {

// Results besides -1 (the dialog cannot be created): kPinDialogDone (changed
// or set), kPinDialogCancelled, kPinDialogLocked. currentSession: the
// address of the caller's current-session reference.
INT_PTR ShowChangePinDialog(HWND owner, keydevice::KeySession* const* currentSession);

}  // namespace pinui
