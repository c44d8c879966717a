// On Windows the machine's device is the Win32 one, SetupAPI and HID.
#include <gtest/gtest.h>

#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/device/win32/Win32DeviceApi.h"

namespace {

TEST(HostDeviceOnWindows, IsTheWin32Device) {
  const device::DeviceApi host = device::HostDeviceApi();
  const device::DeviceApi win32 = device::Win32DeviceApi();
  EXPECT_EQ(win32.getInterfaceSet, host.getInterfaceSet);
  EXPECT_EQ(win32.open, host.open);
  EXPECT_EQ(win32.getFeature, host.getFeature);
  EXPECT_EQ(win32.scsiPassThrough, host.scsiPassThrough);
}

}  // namespace
