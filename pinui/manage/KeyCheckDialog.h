// Dialog 504: checks the key and its environment behind a progress bar and
// offers a repair of what it found. The check runs on a worker thread
// (KeyCheckWorker) with a key session of its own, so that it never touches
// the current key session of an exported call, and keeps the module mapped
// until it ends.
#pragma once

#include <windows.h>

namespace pinui {

// The checks and the repair that live outside the interface layer.
struct KeyCheckSteps {
  // The key's certificates, on a key the worker has found present: 0 or the
  // failing check's code.
  unsigned (*judgeKeyCertificates)();
  // The user's Internet settings: true when acceptable; the repair.
  bool (*secureProtocolsAcceptable)();
  void (*fixSecureProtocols)();
};

// The worker's verdict for the settings: the repair-now button then
// repairs them.
inline constexpr unsigned kCheckStatusSecureProtocols = 3;

// Shows the dialog over the owner and runs the check. Returns the dialog's
// outcome: 0 closed (or repair-now with nothing to repair), 1 repair-now
// pressed, -1 the dialog cannot be created. *checkStatus is then the check's
// status (after the repair, for repair-now).
INT_PTR ShowKeyCheckDialog(HWND owner, const KeyCheckSteps& steps, unsigned* checkStatus);

// The status the last check in the process left (0 before any).
unsigned LastKeyCheckStatus();

}  // namespace pinui
