// The key layer the COM server runs GetSN on: the process's own instance of
// the device-access layer, built when the module is mapped and destroyed
// when it is unmapped.
#pragma once

#include "keyinfocom/KeyLayer.h"

namespace keyinfocom {

// Builds the process's MSP over the process's device calls and installs it
// for the key sessions. Starts no device traffic: safe while loading.
void AttachKeyLayer();
// Uninstalls and destroys it; at process end the memory is left to the
// system, as other threads may have been stopped inside the layer.
void DetachKeyLayer(bool processEnding);

// Adapters of the key-session calls, in GetSN's shapes.
const KeyLayer& BoundKeyLayer();

}  // namespace keyinfocom
