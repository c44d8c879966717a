#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/device/win32/Win32DeviceApi.h"

namespace device {

DeviceApi HostDeviceApi() { return Win32DeviceApi(); }

}  // namespace device
