// The worker behind dialog 502: holds the key lock while the user decides
// on the key's buttons, polls the key once a second, shows the key's own
// countdown and ends the dialog about a second after the key's last answer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "pinui/confirm/KeyConfirmRequest.h"

namespace pinui {

// Posted by the worker to end the dialog; lParam carries the result.
inline constexpr UINT kConfirmEndMessage = WM_APP + 0x502;
// Posted by the worker while the key waits; wParam: the seconds it names.
inline constexpr UINT kConfirmCountdownMessage = WM_APP + 0x503;

// What the dialog's caller and its worker share: the worker's verdict and
// whether the worker still uses the key session. The last of the two to
// let go frees it.
struct ConfirmWatch;

// The caller's share; null when out of memory.
ConfirmWatch* CreateConfirmWatch();

// Starts the worker for request.window, which copies what it needs of the
// request. The worker keeps this module mapped until its last instruction.
// False when no thread could be started.
bool StartConfirmWatcher(ConfirmWatch* watch, const KeyConfirmRequest& request);

// Once the dialog's loop has ended: waits up to timeoutMs for the worker to
// let go of the key session; when it has not, stops it before its next use
// of the session (a poll under way is waited for). Afterwards the worker
// never touches the session again. Returns ConfirmCallResult.
std::int64_t AwaitConfirmVerdict(ConfirmWatch* watch, std::uint32_t timeoutMs);

// Gives up the caller's share; null is ignored.
void ReleaseConfirmWatch(ConfirmWatch* watch);

// The caller's wait for the verdict, kConfirmVerdictWaitMs; tests shorten it.
std::uint32_t ConfirmVerdictWaitMs();
void SetConfirmVerdictWaitForTests(std::uint32_t milliseconds);

}  // namespace pinui
