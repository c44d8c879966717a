// The module's keys in the test rig: listed and opened through the product's
// key layer (key sessions, identity, VERIFY under the key lock) on the
// process's device calls, which test builds point at keysimd; the containers
// and the signing primitive through keysimd's CSP requests for the key of
// the same device path, the way the maker's CSP stand-in reaches them.
#pragma once

#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda {

// Builds the process's MSP over its device calls and returns the backend;
// Detach undoes it. For Module's BackendHooks.
TokenBackend* AttachKeyDeviceBackend();
void DetachKeyDeviceBackend();

}  // namespace zuveda
