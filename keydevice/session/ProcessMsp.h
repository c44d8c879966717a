// The library's one MSP. The load code of each deliverable builds it with
// the device calls of its build (Win32 in the release, the simulated device
// in test builds) and installs it here; the key-level operations that list
// and open keys use it.
#pragma once

#include "keydevice/apdu/MSP.h"

namespace keydevice {

// Not owned; null uninstalls. Set at load and unload only.
void InstallProcessMsp(MSP* msp);
// Null before installation: then no key is listed or opened.
MSP* ProcessMsp();

}  // namespace keydevice
