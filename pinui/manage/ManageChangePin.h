// Manage 1: the change-PIN dialog over the foreground window, its outcome
// as a result code of the exports. The key check opens it the same way.
#pragma once

#include "keydevice/session/KeySession.h"

namespace pinui {

// On the session the reference names: 0 changed or set, 3011 cancelled,
// 1091 locked, 0xFFFFFFFF when the dialog cannot be created.
unsigned ChangePinOnSession(keydevice::KeySession* const* session);

// On the process's current key session, opened and closed around the
// dialog: as above, or 1011 without a key.
unsigned ChangePinOnCurrentKey();

}  // namespace pinui
