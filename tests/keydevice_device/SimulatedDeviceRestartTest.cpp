// The simulated device across a restart of keysimd: it finds the new daemon
// through the port file, and handles of the lost connection stay dead
// instead of reaching a key of the new one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "keysim/device/SimulatedDeviceApi.h"
#include "keysim/client/KeysimClient.h"
#include "tests/keydevice_device/TestEnvironment.h"

namespace {

using testenv::ScopedVariable;

class OwnDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(KEYSIM_TEST_DIR) + "/restart";
    ASSERT_EQ(0, std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()));
  }
  void TearDown() override { Stop(); }

  // Starts a daemon with one HID key on the default bench.
  void StartWithOneKey() {
    const std::string command = std::string("'") + KEYSIMD_PATH + "' --detach --port-file '" + dir_ +
                                "/port' --pid-file '" + dir_ + "/pid' >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    std::ifstream in(dir_ + "/port");
    unsigned port = 0;
    ASSERT_TRUE(in >> port);
    keysim::client::ControlClient control;
    ASSERT_TRUE(control.Connect(static_cast<std::uint16_t>(port)));
    std::string id;
    ASSERT_TRUE(control.AddKey("personalised", "hid", {}, &id)) << control.LastMessage();
  }
  void Stop() {
    std::system(("'" + std::string(KEYSIMD_PATH) + "' --stop --port-file '" + dir_ + "/port' --pid-file '" + dir_ +
                 "/pid' >/dev/null 2>&1")
                    .c_str());
  }
  std::string PortFile() const { return dir_ + "/port"; }

  static device::DeviceHandle OpenFirstHid(const device::DeviceApi& api) {
    device::InterfaceSet set = api.getInterfaceSet(api.context, device::InterfaceClass::Hid);
    if (!set) return device::kInvalidDevice;
    char path[512] = {};
    const std::uint32_t error = api.enumInterface(api.context, set, 0, path, sizeof path);
    api.destroyInterfaceSet(api.context, set);
    if (error != device::kErrorSuccess) return device::kInvalidDevice;
    return api.open(api.context, path, device::CreationDisposition::OpenExisting);
  }

  std::string dir_;
};

TEST_F(OwnDaemon, RestartedDaemonIsFoundAgainAndOldHandlesStayDead) {
  ASSERT_NO_FATAL_FAILURE(StartWithOneKey());
  ScopedVariable port("KEYSIM_PORT", nullptr);
  ScopedVariable portFile("KEYSIM_PORT_FILE", PortFile().c_str());
  ScopedVariable bench("KEYSIM_BENCH", nullptr);

  device::SimulatedDevice simulated;
  const device::DeviceApi api = simulated.Api();
  const device::DeviceHandle first = OpenFirstHid(api);
  ASSERT_NE(device::kInvalidDevice, first);
  device::HidAttributes attributes{};
  EXPECT_TRUE(api.getHidAttributes(api.context, first, &attributes));
  EXPECT_EQ(0x14D6, attributes.vendorId);

  Stop();
  EXPECT_FALSE(api.getHidAttributes(api.context, first, &attributes));
  EXPECT_EQ(device::kErrorGenFailure, api.lastError(api.context));

  ASSERT_NO_FATAL_FAILURE(StartWithOneKey());
  const device::DeviceHandle second = OpenFirstHid(api);
  ASSERT_NE(device::kInvalidDevice, second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(api.getHidAttributes(api.context, second, &attributes));

  // The daemon numbers handles per connection: the old one must not name
  // the new key.
  EXPECT_FALSE(api.getHidAttributes(api.context, first, &attributes));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  std::uint8_t report[513] = {};
  EXPECT_FALSE(api.setFeature(api.context, first, report, sizeof report));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  api.close(api.context, first);  // harmless
  EXPECT_TRUE(api.getHidAttributes(api.context, second, &attributes));
  api.close(api.context, second);
}

TEST(SimulatedDeviceHandles, InvalidHandleIsRefusedWithoutARoundTrip) {
  device::SimulatedDevice simulated;
  const device::DeviceApi api = simulated.Api();
  device::HidCaps caps{};
  EXPECT_FALSE(api.getHidCaps(api.context, device::kInvalidDevice, &caps));
  EXPECT_EQ(device::kErrorInvalidHandle, api.lastError(api.context));
}

}  // namespace
