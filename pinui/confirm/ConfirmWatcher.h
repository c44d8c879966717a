// The worker behind dialog 502: holds the key lock while the user decides
// on the key's buttons, polls the key once a second, shows the key's own
// countdown and ends the dialog about a second after the key's last answer.
#pragma once

#include <windows.h>

#include "pinui/confirm/KeyConfirmRequest.h"

namespace pinui {

// Posted by the worker to end the dialog; lParam carries the result.
inline constexpr UINT kConfirmEndMessage = WM_APP + 0x502;

// Starts the worker for request->window and lets its thread go. False when
// no thread could be started.
bool StartConfirmWatcher(KeyConfirmRequest* request);

}  // namespace pinui
