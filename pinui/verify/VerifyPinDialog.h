// Dialog 3006: asks for the key's PIN, has the key verify it (with the
// key's OK button when it asks for it) and keeps the verified PIN, masked,
// for TakeVerifiedPin (VerifiedPin.h).
#pragma once

#include <windows.h>

#include "keydevice/session/KeySession.h"

namespace pinui {

// Results besides -1 (the dialog cannot be created): kPinDialogDone (the
// PIN verified and kept), kPinDialogCancelled, kPinDialogLocked.
// currentSession: the address of the caller's current-session reference,
// read when the dialog opens.
INT_PTR ShowVerifyPinDialog(HWND owner, keydevice::KeySession* const* currentSession);

}  // namespace pinui
