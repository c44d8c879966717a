// The state SignBridge keeps per process, written at load and unload.
#pragma once

namespace module {
// Handle of this library, for the dialogs' resources.
extern void* instance;
// Whether the Firefox certificate check already asked for the PIN.
extern bool firefoxPinAsked;

void OnProcessAttach(void* moduleInstance);
// processEnding: the whole process is exiting, not just unloading us.
void OnProcessDetach(bool processEnding);
}  // namespace module
