// The state SignBridge keeps per process, written at load and unload.
#pragma once

namespace module {
// Handle of this library, for the dialogs' resources.
extern void* instance;
// Whether the Firefox certificate check already asked for the PIN.
extern bool firefoxPinAsked;

void OnProcessAttach(void* moduleInstance);
void OnProcessDetach();
}  // namespace module
