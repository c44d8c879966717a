// The process device: which implementation the environment selects, and
// the simulated one carrying the transports' traffic to keysimd's keys.
// keysimd is the one the ctest fixture started (KEYSIM_PORT_FILE); each
// test works on its own bench.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keysim/client/KeysimClient.h"
#include "tests/keydevice_device/TestEnvironment.h"

namespace {

using keysim::client::ControlClient;
using testenv::ScopedVariable;

std::string BenchForThisTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("procdev.") + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '-';
  return name.substr(0, 64);
}

std::vector<std::string> ListedNames(keydevice::MSP& msp) {
  char names[8192] = {};
  const std::uint32_t count = msp.EnumKey(names, sizeof names);
  std::vector<std::string> out;
  for (const char* name = names; out.size() < count; name += std::strlen(name) + 1) out.emplace_back(name);
  return out;
}

bool SameTable(const device::DeviceApi& a, const device::DeviceApi& b) {
  return a.getInterfaceSet == b.getInterfaceSet && a.open == b.open && a.setFeature == b.setFeature &&
         a.scsiPassThrough == b.scsiPassThrough && a.lastError == b.lastError;
}

TEST(ProcessDeviceSelection, WithoutKeysimInTheEnvironmentItIsTheMachinesOwn) {
  ScopedVariable port("KEYSIM_PORT", nullptr);
  ScopedVariable portFile("KEYSIM_PORT_FILE", nullptr);
  const device::DeviceApi api = device::ProcessDeviceApi();
  EXPECT_TRUE(SameTable(device::HostDeviceApi(), api));
  device::ReleaseProcessDeviceApi();
}

// Named but unreachable: the process stays on the simulator, which shows
// no key, rather than falling back to hardware.
TEST(ProcessDeviceSelection, KeysimNamedButAbsentShowsNoKeyAndFailsEveryOpen) {
  ScopedVariable port("KEYSIM_PORT", nullptr);
  ScopedVariable portFile("KEYSIM_PORT_FILE", "no-such-folder/keysimd.port");
  const device::DeviceApi api = device::ProcessDeviceApi();
  EXPECT_FALSE(SameTable(device::HostDeviceApi(), api));
  EXPECT_EQ(nullptr, api.getInterfaceSet(api.context, device::InterfaceClass::Hid));
  EXPECT_EQ(device::kErrorGenFailure, api.lastError(api.context));
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, "\\\\?\\hid#vid_14d6&pid_1004#1", device::CreationDisposition::OpenExisting));
  {
    keydevice::MSP msp(api);
    EXPECT_TRUE(ListedNames(msp).empty());
  }
  device::ReleaseProcessDeviceApi();
}

struct TransportCase {
  const char* transport;  // as keysimd names it
  const char* suffix;     // the MSP's transport type of such a key
};

void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.transport; }

class ProcessDeviceOverKeysim : public ::testing::TestWithParam<TransportCase> {
 protected:
  void SetUp() override {
    std::uint16_t port = 0;
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no running keysimd";
    bench_ = BenchForThisTest();
    benchVariable_.emplace("KEYSIM_BENCH", bench_.c_str());
    sleepScale_.emplace("KEYSIM_SLEEP_SCALE", "0");
    ASSERT_TRUE(control.Connect(port, bench_));
    ASSERT_TRUE(control.Reset());
  }
  void TearDown() override { device::ReleaseProcessDeviceApi(); }

  std::string bench_;
  std::optional<ScopedVariable> benchVariable_;
  std::optional<ScopedVariable> sleepScale_;
  ControlClient control;
};

// A plain GET CHALLENGE through MSP, the transports and the simulated
// device reaches the bench's key, and only that key.
TEST_P(ProcessDeviceOverKeysim, CarriesTheTransportsTrafficToTheBenchKey) {
  std::string id;
  ASSERT_TRUE(control.AddKey("personalised", GetParam().transport, {"serial=PD000001"}, &id)) << control.LastMessage();
  std::vector<keysim::client::KeyLine> keys;
  ASSERT_TRUE(control.Keys(&keys));
  ASSERT_EQ(1u, keys.size());

  keydevice::MSP msp(device::ProcessDeviceApi());
  const std::vector<std::string> names = ListedNames(msp);
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(keys[0].path + GetParam().suffix, names[0]);

  keydevice::KeyHandle* key = msp.OpenKey(names[0].c_str());
  ASSERT_NE(nullptr, key);
  char reply[keydevice::kReplyTextCapacity] = {};
  std::uint32_t sw = 0;
  EXPECT_EQ(8, keydevice::MSP::XSendAPDU(key, "0084000008", reply, &sw));
  EXPECT_EQ(0x9000u, sw);
  EXPECT_EQ(16u, std::strlen(reply));
  keydevice::MSP::CloseKey(key);

  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control.Trace(&trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_EQ(id, trace[0].keyId);
  EXPECT_EQ("0084000008", trace[0].command);
  EXPECT_EQ(std::string(reply) + "9000", trace[0].response);
}

INSTANTIATE_TEST_SUITE_P(EveryTransport, ProcessDeviceOverKeysim,
                         ::testing::Values(TransportCase{"hid", "02"}, TransportCase{"hid-report", "02"},
                                           TransportCase{"disk", "01"}, TransportCase{"cdrom", "01"}),
                         [](const auto& info) {
                           std::string name = info.param.transport;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Keys of other benches stay out of sight; mass-storage keys come first.
TEST(ProcessDeviceBench, ListsOnlyItsOwnBenchMassStorageFirst) {
  std::uint16_t port = 0;
  ASSERT_TRUE(keysim::client::PortFromEnvironment(&port));
  ControlClient mine, other;
  ASSERT_TRUE(mine.Connect(port, "procdev.own-bench"));
  ASSERT_TRUE(other.Connect(port, "procdev.other-bench"));
  ASSERT_TRUE(mine.Reset());
  ASSERT_TRUE(other.Reset());
  std::string hid, disk, foreign;
  ASSERT_TRUE(mine.AddKey("personalised", "hid", {}, &hid));
  ASSERT_TRUE(mine.AddKey("personalised", "disk", {}, &disk));
  ASSERT_TRUE(other.AddKey("personalised", "hid", {}, &foreign));

  ScopedVariable bench("KEYSIM_BENCH", "procdev.own-bench");
  {
    keydevice::MSP msp(device::ProcessDeviceApi());
    const std::vector<std::string> names = ListedNames(msp);
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("01", names[0].substr(names[0].size() - 2));
    EXPECT_EQ("02", names[1].substr(names[1].size() - 2));
  }
  device::ReleaseProcessDeviceApi();
}

}  // namespace
