// Where no key hardware can be reached, the machine's device shows every
// interface class present and empty, and opens nothing.
#include <gtest/gtest.h>

#include "keydevice/device/ProcessDeviceApi.h"

namespace {

TEST(HostDeviceWithoutHardware, EveryClassIsEmptyAndNothingOpens) {
  const device::DeviceApi api = device::HostDeviceApi();
  for (auto interfaceClass : {device::InterfaceClass::Hid, device::InterfaceClass::Disk, device::InterfaceClass::CdRom}) {
    device::InterfaceSet set = api.getInterfaceSet(api.context, interfaceClass);
    ASSERT_NE(nullptr, set);
    char path[16] = "unchanged";
    EXPECT_EQ(device::kErrorNoMoreItems, api.enumInterface(api.context, set, 0, path, sizeof path));
    EXPECT_STREQ("", path);
    EXPECT_TRUE(api.destroyInterfaceSet(api.context, set));
  }
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, "\\\\?\\hid#vid_14d6", device::CreationDisposition::OpenExisting));
  EXPECT_EQ(device::kErrorFileNotFound, api.lastError(api.context));
  std::uint8_t report[8] = {};
  std::uint32_t got = 99;
  EXPECT_FALSE(api.readReport(api.context, 1, report, sizeof report, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(device::kErrorInvalidHandle, api.lastError(api.context));
}

}  // namespace
