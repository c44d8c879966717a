// keysimd as a process: the state file across restarts, a clean stop on
// SIGTERM, and the greeting that picks a channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "CardOracle.h"
#include "ClientDeviceApi.h"
#include "DeviceHost.h"
#include "keysim/client/KeysimClient.h"

namespace {

long ReadNumber(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  in >> value;
  return value;
}

bool Gone(long pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A daemon of its own, in a folder of its own under the build tree.
class OwnDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    keysimd = KEYSIMD_PATH;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string(KEYSIM_TEST_DIR) + "/" + info->name();
    ASSERT_EQ(0, std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()));
  }

  std::uint16_t Start() {
    std::string command = "'" + keysimd + "' --detach --port-file '" + dir + "/port' --pid-file '" + dir +
                          "/pid' --state-file '" + dir + "/state' >/dev/null";
    EXPECT_EQ(0, std::system(command.c_str()));
    return static_cast<std::uint16_t>(ReadNumber(dir + "/port"));
  }

  int Stop() {
    return std::system(("'" + keysimd + "' --stop --port-file '" + dir + "/port' --pid-file '" + dir + "/pid'").c_str());
  }

  std::string keysimd;
  std::string dir;
};

std::string PlainChange(const std::string& oldPin, const std::string& newPin) {
  return "805E010010" + oracle::Hex(oracle::AsciiForm(oracle::PinBlock(oldPin))) +
         oracle::Hex(oracle::AsciiForm(oracle::PinBlock(newPin)));
}

std::string PlainVerify(const std::string& pin) {
  return "0020000008" + oracle::Hex(oracle::AsciiForm(oracle::PinBlock(pin)));
}

TEST_F(OwnDaemon, StateFileKeepsThePinAndBlobsAcrossRestarts) {
  std::uint16_t port = Start();
  ASSERT_NE(0, port);
  {
    keysim::client::ControlClient control;
    ASSERT_TRUE(control.Connect(port));
    std::string id;
    ASSERT_TRUE(control.AddKey("older-chip", "disk", {"serial=DEMO0001"}, &id));
    ASSERT_TRUE(control.PutBlob(id, "container.0", {0xC0, 0xDE}));
    keysim::client::DeviceClient client;
    ASSERT_TRUE(client.Connect(port));
    device::DeviceApi api = host::ClientDeviceApi(&client);
    auto paths = host::Paths(api, device::InterfaceClass::Disk);
    ASSERT_EQ(1u, paths.size());
    device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), device::CreationDisposition::CreateNew);
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(host::ScsiExchange(api, handle, "00A4000002ADF1", &answer));
    ASSERT_TRUE(host::ScsiExchange(api, handle, PlainChange("a1b2c3", "Qx9w2e"), &answer));
    EXPECT_EQ("520002" "9000", host::ToHex(answer));
  }
  ASSERT_EQ(0, Stop());
  port = Start();
  keysim::client::ControlClient control;
  ASSERT_TRUE(control.Connect(port));
  std::vector<keysim::client::KeyLine> keys;
  ASSERT_TRUE(control.Keys(&keys));
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ("DEMO0001", keys[0].serialNumber);
  std::vector<std::uint8_t> blob;
  ASSERT_TRUE(control.GetBlob(keys[0].id, "container.0", &blob));
  EXPECT_EQ((std::vector<std::uint8_t>{0xC0, 0xDE}), blob);
  keysim::client::DeviceClient client;
  ASSERT_TRUE(client.Connect(port));
  device::DeviceApi api = host::ClientDeviceApi(&client);
  auto paths = host::Paths(api, device::InterfaceClass::Disk);
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), device::CreationDisposition::CreateNew);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(host::ScsiExchange(api, handle, "00A4000002ADF1", &answer));
  ASSERT_TRUE(host::ScsiExchange(api, handle, PlainVerify("a1b2c3"), &answer));
  EXPECT_EQ("520002" "63C5", host::ToHex(answer));
  ASSERT_TRUE(host::ScsiExchange(api, handle, PlainVerify("Qx9w2e"), &answer));
  EXPECT_EQ("520002" "9000", host::ToHex(answer));
  ASSERT_EQ(0, Stop());
}

TEST_F(OwnDaemon, TerminationSignalStopsItCleanlyAndSavesState) {
  std::uint16_t port = Start();
  long pid = ReadNumber(dir + "/pid");
  ASSERT_GT(pid, 0);
  keysim::client::ControlClient control;
  ASSERT_TRUE(control.Connect(port));
  std::string id;
  ASSERT_TRUE(control.AddKey("personalised", "hid", {}, &id));
  keysim::client::DeviceClient idle;  // a client that never speaks must not hold the stop up
  ASSERT_TRUE(idle.Connect(port));
  ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGTERM));
  ASSERT_TRUE(Gone(pid));
  std::ifstream state(dir + "/state");
  std::stringstream text;
  text << state.rdbuf();
  EXPECT_EQ(0u, text.str().rfind("keysim-state 1\n", 0));
  EXPECT_NE(std::string::npos, text.str().find("key k1 1"));
  EXPECT_FALSE(control.Command("PING", nullptr));
}

TEST_F(OwnDaemon, GreetingPicksTheChannel) {
  std::uint16_t port = Start();
  keysim::client::LoopbackSocket socket;
  ASSERT_TRUE(socket.Connect(port, 10));
  ASSERT_TRUE(socket.SendAll("HELLO\n"));
  std::string line;
  ASSERT_TRUE(socket.ReadLine(&line, 1000));
  EXPECT_EQ(0u, line.rfind("ERR", 0));
  keysim::client::LoopbackSocket device;
  ASSERT_TRUE(device.Connect(port, 10));
  ASSERT_TRUE(device.SendAll("KEYSIM 1 device some-bench\nLIST 0\nLIST 7\nSETF 256 ZZ\n"));
  ASSERT_TRUE(device.ReadLine(&line, 1000));
  EXPECT_EQ("OK keysimd 1", line);
  ASSERT_TRUE(device.ReadLine(&line, 1000));
  EXPECT_EQ("OK 0 -1 0 0 0", line);
  ASSERT_TRUE(device.ReadLine(&line, 1000));
  EXPECT_EQ("ERR 31", line);
  ASSERT_TRUE(device.ReadLine(&line, 1000));
  EXPECT_EQ("ERR 31", line);
  ASSERT_EQ(0, Stop());
}

}  // namespace
