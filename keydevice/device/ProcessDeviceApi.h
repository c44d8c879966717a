// The device calls a process reaches its keys with. Which implementation
// stands behind them is decided by the build, not by code: the release
// build links the Win32 device alone; test and demo builds also link the
// simulated device and use it when the environment names a keysimd
// (KEYSIM_PORT or KEYSIM_PORT_FILE), the Win32 device otherwise.
#pragma once

#include "keydevice/device/DeviceApi.h"

namespace device {

// The process's table; its context lives until ReleaseProcessDeviceApi.
// Builds no connection and starts nothing, so a library may call it while
// it loads.
DeviceApi ProcessDeviceApi();
// Frees what ProcessDeviceApi set up, once nothing uses the table.
void ReleaseProcessDeviceApi();

// The machine's own device calls: Win32 on Windows; elsewhere, where no key
// hardware can be reached, a device that shows no interfaces.
DeviceApi HostDeviceApi();

}  // namespace device
