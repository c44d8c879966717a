// keysimd end to end through the client library: the same cases run
// natively and as a Windows program under Wine against the native daemon,
// which the ctest fixture started and recorded in KEYSIM_PORT_FILE. Each
// test works on its own bench, so tests may run in parallel.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "ClientDeviceApi.h"
#include "DeviceHost.h"
#include "keysim/card/KeyValues.h"
#include "keysim/client/KeysimClient.h"

namespace {

using device::CreationDisposition;
using device::InterfaceClass;
using keysim::client::ControlClient;
using keysim::client::DeviceClient;

std::string BenchForThisTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '-';
  return name.substr(0, 64);
}

class Daemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no running keysimd";
    bench = BenchForThisTest();
    ASSERT_TRUE(control.Connect(port, bench));
    ASSERT_TRUE(control.Reset());
    ASSERT_TRUE(client.Connect(port, bench));
    client.SetSleepScale(0);
    api = host::ClientDeviceApi(&client);
  }

  std::string Add(const std::string& profile, const std::string& transport, std::vector<std::string> options = {}) {
    std::string id;
    EXPECT_TRUE(control.AddKey(profile, transport, options, &id)) << control.LastMessage();
    return id;
  }

  device::DeviceHandle OpenFirst(InterfaceClass interfaceClass, CreationDisposition disposition) {
    auto paths = host::Paths(api, interfaceClass);
    if (paths.empty()) return device::kInvalidDevice;
    return api.open(api.context, paths[0].c_str(), disposition);
  }

  std::uint16_t port = 0;
  std::string bench;
  ControlClient control;
  DeviceClient client;
  device::DeviceApi api{};
};

TEST_F(Daemon, HidFeatureKeyWithNotReadyReads) {
  std::string id = Add("personalised", "hid", {"not-ready=2"});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_NE(device::kInvalidDevice, handle);
  device::HidAttributes attributes{};
  ASSERT_TRUE(api.getHidAttributes(api.context, handle, &attributes));
  EXPECT_EQ(0x14D6, attributes.vendorId);
  device::HidCaps caps{};
  ASSERT_TRUE(api.getHidCaps(api.context, handle, &caps));
  host::Result item = host::FeatureExchange(api, handle, caps.featureReportLength, "8032000031");
  ASSERT_TRUE(item.ok);
  EXPECT_EQ(3, item.reads);
  EXPECT_EQ(2u * 51, item.answer.size());
  EXPECT_EQ("9000", item.answer.substr(98));
  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control.Trace(&trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_EQ(id, trace[0].keyId);
  EXPECT_EQ("hid", trace[0].transport);
  EXPECT_EQ("8032000031", trace[0].command);
  EXPECT_EQ(0x9000, trace[0].Status());
  EXPECT_FALSE(trace[0].wrapped);
  ASSERT_TRUE(control.ClearTrace());
  ASSERT_TRUE(control.Trace(&trace));
  EXPECT_TRUE(trace.empty());
  api.close(api.context, handle);
}

TEST_F(Daemon, MassStorageKeyWithAMalformedRead) {
  std::string id = Add("older-chip", "cdrom");
  ASSERT_TRUE(control.Fault(id, "malformed", 1));
  auto paths = host::Paths(api, InterfaceClass::CdRom);
  ASSERT_EQ(1u, paths.size());
  EXPECT_NE(std::string::npos, paths[0].find("ven_zorvane"));
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), CreationDisposition::CreateNew);
  ASSERT_NE(device::kInvalidDevice, handle);
  std::vector<std::uint8_t> delivered;
  ASSERT_TRUE(host::ScsiExchange(api, handle, "8032000407", &delivered));
  EXPECT_EQ(11u, delivered.size());  // one byte short: the host must retry
  ASSERT_TRUE(host::ScsiRead(api, handle, &delivered));
  ASSERT_EQ(12u, delivered.size());
  EXPECT_EQ("52000920", host::ToHex(host::Bytes(delivered.begin(), delivered.begin() + 4)));
}

TEST_F(Daemon, InputOutputReportKey) {
  Add("personalised", "hid-report", {"report=65", "vid=0x14D6"});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  device::HidCaps caps{};
  ASSERT_TRUE(api.getHidCaps(api.context, handle, &caps));
  EXPECT_EQ(65, caps.inputReportLength);
  host::Result item = host::ReportExchange(api, handle, 65, "8032000108");
  ASSERT_TRUE(item.ok);
  EXPECT_EQ("9000", item.answer.substr(16));
}

// The key parks the VERIFY until a button decides; the button comes
// through the control channel, the key's clock is moved on by it too.
TEST_F(Daemon, ButtonsThroughTheControlChannel) {
  std::string id = Add("personalised", "hid", {"confirm-verify=1"});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  EXPECT_EQ(0x61, host::FromHex(host::FeatureExchange(api, handle, 513, "00A4000002ADF1").answer)[0]);
  EXPECT_EQ("6C1E", host::FeatureExchange(api, handle, 513, "00200000080102030405060708").answer);
  ASSERT_TRUE(control.Advance(id, 10000));
  EXPECT_EQ("6C14", host::FeatureExchange(api, handle, 513, "0020010000").answer);
  std::vector<keysim::client::KeyLine> keys;
  ASSERT_TRUE(control.Keys(&keys));
  ASSERT_EQ(1u, keys.size());
  EXPECT_TRUE(keys[0].confirmationPending);
  ASSERT_TRUE(control.PressOk(id));
  EXPECT_FALSE(control.PressCancel(id));
  EXPECT_EQ("63C5", host::FeatureExchange(api, handle, 513, "0020010000").answer);  // wrong PIN, counted after OK
  // Cancel, then the time-out.
  host::FeatureExchange(api, handle, 513, "00200000080102030405060708");
  ASSERT_TRUE(control.PressCancel(id));
  EXPECT_EQ("6985", host::FeatureExchange(api, handle, 513, "0020010000").answer);
  host::FeatureExchange(api, handle, 513, "00200000080102030405060708");
  ASSERT_TRUE(control.Advance(id, 30000));
  EXPECT_EQ("9302", host::FeatureExchange(api, handle, 513, "0020010000").answer);
}

TEST_F(Daemon, UnplugWhileAClientHoldsTheKeyOpen) {
  std::string id = Add("personalised", "hid");
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_TRUE(host::FeatureExchange(api, handle, 513, "8032000108").ok);
  ASSERT_TRUE(control.Unplug(id));
  EXPECT_TRUE(host::Paths(api, InterfaceClass::Hid).empty());
  std::vector<std::uint8_t> report(513, 0);
  EXPECT_FALSE(api.setFeature(api.context, handle, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  ASSERT_TRUE(control.Replug(id));
  EXPECT_FALSE(api.getFeature(api.context, handle, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  api.close(api.context, handle);
  device::DeviceHandle fresh = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_NE(device::kInvalidDevice, fresh);
  EXPECT_TRUE(host::FeatureExchange(api, fresh, 513, "8032000108").ok);
}

TEST_F(Daemon, TwoClientsAtOnce) {
  Add("personalised", "hid");
  Add("older-chip", "disk");
  DeviceClient second;
  ASSERT_TRUE(second.Connect(port, bench));
  device::DeviceApi api2 = host::ClientDeviceApi(&second);
  device::DeviceHandle hid = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  auto disks = host::Paths(api2, InterfaceClass::Disk);
  ASSERT_EQ(1u, disks.size());
  device::DeviceHandle disk = api2.open(api2.context, disks[0].c_str(), CreationDisposition::CreateNew);
  ASSERT_NE(device::kInvalidDevice, hid);
  ASSERT_NE(device::kInvalidDevice, disk);
  // Each client's handles are its own.
  device::HidCaps caps{};
  EXPECT_FALSE(api2.getHidCaps(api2.context, hid, &caps));
  EXPECT_EQ(device::kErrorInvalidHandle, api2.lastError(api2.context));

  constexpr int kRounds = 40;
  std::atomic<int> hidGood{0};
  std::atomic<int> diskGood{0};
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i)
      if (host::FeatureExchange(api, hid, 513, "8032000407").answer.substr(0, 2) == "50") ++hidGood;
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::vector<std::uint8_t> delivered;
      if (host::ScsiExchange(api2, disk, "8032000407", &delivered) && delivered.size() == 12 && delivered[3] == 0x20)
        ++diskGood;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(kRounds, hidGood.load());
  EXPECT_EQ(kRounds, diskGood.load());
  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control.Trace(&trace));
  EXPECT_EQ(2u * kRounds, trace.size());
}

TEST_F(Daemon, CallsAfterDisconnectFailAtOnce) {
  Add("personalised", "hid");
  DeviceClient other;
  ASSERT_TRUE(other.Connect(port, bench));
  device::DeviceApi api2 = host::ClientDeviceApi(&other);
  auto paths = host::Paths(api2, InterfaceClass::Hid);
  device::DeviceHandle handle = api2.open(api2.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  ASSERT_NE(device::kInvalidDevice, handle);
  other.Disconnect();
  device::HidCaps caps{};
  EXPECT_FALSE(api2.getHidCaps(api2.context, handle, &caps));
  EXPECT_EQ(device::kErrorGenFailure, api2.lastError(api2.context));
}

TEST_F(Daemon, InterfaceAndTransportFaults) {
  std::string id = Add("personalised", "hid");
  Add("personalised", "hid");
  ASSERT_TRUE(control.InterfaceFault("hid", "enum-fail", 1));
  EXPECT_EQ(1u, host::Paths(api, InterfaceClass::Hid).size());
  ASSERT_TRUE(control.InterfaceFault("hid", "set-fail", 0, 5));
  EXPECT_EQ(nullptr, api.getInterfaceSet(api.context, InterfaceClass::Hid));
  EXPECT_EQ(5u, api.lastError(api.context));
  ASSERT_TRUE(control.InterfaceFault("hid", "clear"));
  EXPECT_EQ(2u, host::Paths(api, InterfaceClass::Hid).size());

  ASSERT_TRUE(control.Fault(id, "deny-open", 1, device::kErrorAccessDenied));
  auto paths = host::Paths(api, InterfaceClass::Hid);
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting));
  EXPECT_EQ(device::kErrorAccessDenied, api.lastError(api.context));
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  ASSERT_TRUE(control.Fault(id, "notconnected", 1));
  std::vector<std::uint8_t> report(513, 0);
  EXPECT_FALSE(api.getFeature(api.context, handle, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  ASSERT_TRUE(control.Fault(id, "hostile", 1));
  host::Result hostile = host::FeatureExchange(api, handle, 513, "8032000108", 3);
  EXPECT_FALSE(hostile.ok);
  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control.Trace(&trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_EQ("hostile", trace[0].fault);
  EXPECT_EQ("52FFFF", trace[0].wireAnswer.substr(0, 6));
  EXPECT_FALSE(control.Fault(id, "gremlins", 1));
  EXPECT_NE("", control.LastMessage());
}

TEST_F(Daemon, BenchesAreSeparate) {
  Add("personalised", "hid");
  DeviceClient elsewhere;
  ASSERT_TRUE(elsewhere.Connect(port, bench + "-other"));
  device::DeviceApi other = host::ClientDeviceApi(&elsewhere);
  EXPECT_TRUE(host::Paths(other, InterfaceClass::Hid).empty());
  EXPECT_EQ(1u, host::Paths(api, InterfaceClass::Hid).size());
}

TEST_F(Daemon, BlobsPerKey) {
  std::string id = Add("personalised", "hid");
  std::vector<std::uint8_t> data{1, 2, 3, 0xFF};
  ASSERT_TRUE(control.PutBlob(id, "container.0", data));
  ASSERT_TRUE(control.PutBlob(id, "cert.0", {}));
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(control.GetBlob(id, "container.0", &back));
  EXPECT_EQ(data, back);
  std::vector<std::string> names;
  ASSERT_TRUE(control.ListBlobs(id, &names));
  EXPECT_EQ((std::vector<std::string>{"cert.0", "container.0"}), names);
  ASSERT_TRUE(control.DeleteBlob(id, "cert.0"));
  EXPECT_FALSE(control.GetBlob(id, "cert.0", &back));
  EXPECT_FALSE(control.PutBlob(id, "bad name", data));
}

// The key's own time over a run, as a benchmark reads it: a typical key's
// GET CHALLENGE is 3 ms in the chip and 1.4 ms for each of its two reports;
// every read is counted, but only the one that carried the answer adds its
// transfer to the key's time.
TEST_F(Daemon, KeyTimeOverARun) {
  std::string id = Add("personalised", "hid", {"timing=typical"});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_NE(device::kInvalidDevice, handle);
  host::Result item = host::FeatureExchange(api, handle, 513, "0084000008", 100000);
  ASSERT_TRUE(item.ok);
  keysim::client::KeyTimeLine time;
  ASSERT_TRUE(control.KeyTime(id, &time)) << control.LastMessage();
  EXPECT_EQ("typical", time.profile);
  EXPECT_EQ(1u, time.exchanges);
  EXPECT_EQ(3000u, time.processingUs);
  EXPECT_EQ(2800u, time.transferUs);
  EXPECT_EQ(static_cast<std::uint64_t>(item.reads), time.reads);
  ASSERT_TRUE(control.ClearKeyTime(id));
  ASSERT_TRUE(control.KeyTime(id, &time));
  EXPECT_EQ(0u, time.exchanges + time.processingUs + time.transferUs + time.reads);
  ASSERT_TRUE(control.Configure(id, "timing", "none"));
  ASSERT_TRUE(control.KeyTime(id, &time));
  EXPECT_EQ("none", time.profile);
  EXPECT_FALSE(control.Configure(id, "timing", "fast"));
  EXPECT_FALSE(control.KeyTime("k99", &time));
  api.close(api.context, handle);
}

template <std::size_t N>
std::string Hex(const std::uint8_t (&bytes)[N]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

// STATE: a key's file system in the state file's lines, depth first, each
// key file's records after it.
TEST_F(Daemon, StateOfABlankKey) {
  std::string id = Add("blank", "hid");
  std::string reply;
  std::vector<std::string> lines;
  ASSERT_TRUE(control.Command("STATE " + id, &reply, &lines)) << control.LastMessage();
  const std::string name = "315041592E5359532E4444463031";  // "1PAY.SYS.DDF01"
  const std::vector<std::string> expected = {
      "transportvalue " + Hex(keysim::values::kTransportValue),
      "file 0 0 16128 12032 242 242 0 3F002F00F2F201FFFF" + name + " " + name + " -",
      "file 1 3 0 256 240 239 0 1E00000100F0EF011000FF - -",
      "keyrec 57 0 240 240 51 2 " + Hex(keysim::values::kMasterFileKey) + " 6 0"};
  EXPECT_EQ(expected, lines);
  EXPECT_FALSE(control.Command("STATE k99", &reply, &lines));
  EXPECT_NE(std::string::npos, control.LastMessage().find("k99"));
}

TEST_F(Daemon, RefusedRequestsSayWhy) {
  std::string id;
  EXPECT_FALSE(control.AddKey("platinum", "hid", {}, &id));
  EXPECT_NE(std::string::npos, control.LastMessage().find("platinum"));
  EXPECT_FALSE(control.AddKey("personalised", "usb3", {}, &id));
  EXPECT_FALSE(control.AddKey("personalised", "hid", {"confirm-verify"}, &id));
  EXPECT_FALSE(control.PressOk("k99"));
  std::string reply;
  EXPECT_FALSE(control.Command("FROBNICATE", &reply));
  EXPECT_TRUE(control.Command("PING", &reply));
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, "\\\\?\\hid#none", CreationDisposition::OpenExisting));
  EXPECT_EQ(device::kErrorFileNotFound, api.lastError(api.context));
}

}  // namespace
