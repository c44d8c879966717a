// The release build's process device: the machine's own, nothing else.
#include "keydevice/device/ProcessDeviceApi.h"

namespace device {

DeviceApi ProcessDeviceApi() { return HostDeviceApi(); }

void ReleaseProcessDeviceApi() {}

}  // namespace device
