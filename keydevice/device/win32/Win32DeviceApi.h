// The device seam over SetupAPI, the HID library and SCSI pass-through: the
// product's way to its keys.
#pragma once

#include "keydevice/device/DeviceApi.h"

namespace device {

DeviceApi Win32DeviceApi();

}  // namespace device
