// The simulated keys through the DeviceApi table without a daemon: HID in
// both report modes, mass storage as disk and CD-ROM, several keys,
// unplugging, interface faults, exchange faults and the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "CardOracle.h"
#include "DeviceHost.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/InProcessDevice.h"

namespace {

using device::CreationDisposition;
using device::InterfaceClass;
using keysim::Profile;
using keysim::TransportKind;

class InProcess : public ::testing::Test {
 protected:
  InProcess() : simulated(bench), api(simulated.Api()) {}

  device::DeviceHandle OpenFirst(InterfaceClass interfaceClass, CreationDisposition disposition) {
    auto paths = host::Paths(api, interfaceClass);
    if (paths.empty()) return device::kInvalidDevice;
    return api.open(api.context, paths[0].c_str(), disposition);
  }

  keysim::Bench bench{"in-process-test"};
  keysim::InProcessDevice simulated;
  device::DeviceApi api;
};

TEST_F(InProcess, HidFeatureKeyAnswersThroughReports) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  ASSERT_EQ("k1", id);
  auto paths = host::Paths(api, InterfaceClass::Hid);
  ASSERT_EQ(1u, paths.size());
  EXPECT_EQ(0u, paths[0].rfind("\\\\?\\hid#vid_14d6&pid_3002#", 0)) << paths[0];
  EXPECT_NE(std::string::npos, paths[0].find("{4d1e55b2-f16f-11cf-88cb-001111000030}"));
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  ASSERT_NE(device::kInvalidDevice, handle);
  device::HidAttributes attributes{};
  ASSERT_TRUE(api.getHidAttributes(api.context, handle, &attributes));
  EXPECT_EQ(0x14D6, attributes.vendorId);
  device::HidCaps caps{};
  ASSERT_TRUE(api.getHidCaps(api.context, handle, &caps));
  EXPECT_EQ(0, caps.inputReportLength);
  EXPECT_EQ(513, caps.featureReportLength);
  host::Result item = host::FeatureExchange(api, handle, caps.featureReportLength, "8032000108");
  ASSERT_TRUE(item.ok);
  EXPECT_EQ(1, item.reads);
  EXPECT_EQ("9000", item.answer.substr(16));
  api.close(api.context, handle);
  EXPECT_EQ(0u, simulated.OpenHandleCount());
}

TEST_F(InProcess, NotReadyReadsBeforeTheResponse) {
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature, {{"not-ready", "3"}});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  host::Result item = host::FeatureExchange(api, handle, 513, "8032000108");
  ASSERT_TRUE(item.ok);
  EXPECT_EQ(4, item.reads);
  // A get with no command in flight is "not ready" too.
  std::vector<std::uint8_t> report(513);
  ASSERT_TRUE(api.getFeature(api.context, handle, report.data(), 513));
  EXPECT_NE(0x52, report[1]);
}

TEST_F(InProcess, InputOutputReportKey) {
  bench.AddKey(Profile::Personalised, TransportKind::HidReport, {{"report", "300"}});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  device::HidCaps caps{};
  ASSERT_TRUE(api.getHidCaps(api.context, handle, &caps));
  EXPECT_EQ(300, caps.inputReportLength);
  EXPECT_EQ(300, caps.outputReportLength);
  EXPECT_EQ(0, caps.featureReportLength);
  host::Result item = host::ReportExchange(api, handle, 300, "8032000407");
  ASSERT_TRUE(item.ok);
  EXPECT_EQ("509000", item.answer.substr(0, 2) + item.answer.substr(14));
  // Feature reports are not this key's way.
  std::vector<std::uint8_t> report(300);
  EXPECT_FALSE(api.setFeature(api.context, handle, report.data(), 300));
  // A read with nothing in flight fails rather than blocking.
  std::uint32_t got = 0;
  EXPECT_FALSE(api.readReport(api.context, handle, report.data(), 300, &got));
}

TEST_F(InProcess, OtherVendorIsListedAsHidWithItsOwnVendorId) {
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature, {{"vid", "0x046D"}, {"pid", "0xC077"}});
  auto paths = host::Paths(api, InterfaceClass::Hid);
  ASSERT_EQ(1u, paths.size());
  EXPECT_NE(std::string::npos, paths[0].find("vid_046d&pid_c077"));
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  device::HidAttributes attributes{};
  ASSERT_TRUE(api.getHidAttributes(api.context, handle, &attributes));
  EXPECT_EQ(0x046D, attributes.vendorId);
  EXPECT_EQ(0xC077, attributes.productId);
}

TEST_F(InProcess, ResponseLongerThanTheReportIsCutAndClaimsMore) {
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature, {{"report", "64"}});
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  std::vector<std::uint8_t> report(64, 0);
  std::vector<std::uint8_t> frame = host::CommandFrame("8032000031");
  std::memcpy(report.data() + 1, frame.data(), frame.size());
  ASSERT_TRUE(api.setFeature(api.context, handle, report.data(), 64));
  ASSERT_TRUE(api.getFeature(api.context, handle, report.data(), 64));
  EXPECT_EQ(0x52, report[1]);
  EXPECT_EQ(51, report[2] << 8 | report[3]);  // 49 bytes and the status word, in a 60-byte space
}

TEST_F(InProcess, MassStorageKeysAsDiskAndCdRom) {
  bench.AddKey(Profile::Personalised, TransportKind::Disk);
  bench.AddKey(Profile::OlderChip, TransportKind::CdRom);
  bench.AddKey(Profile::Personalised, TransportKind::Disk, {{"vendor", "Generic"}});
  auto disks = host::Paths(api, InterfaceClass::Disk);
  auto cdroms = host::Paths(api, InterfaceClass::CdRom);
  ASSERT_EQ(2u, disks.size());
  ASSERT_EQ(1u, cdroms.size());
  EXPECT_NE(std::string::npos, disks[0].find("ven_zorvane"));
  EXPECT_NE(std::string::npos, disks[0].find("{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"));
  EXPECT_NE(std::string::npos, disks[1].find("ven_generic"));
  EXPECT_NE(std::string::npos, cdroms[0].find("{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"));
  EXPECT_TRUE(host::Paths(api, InterfaceClass::Hid).empty());

  device::DeviceHandle handle = api.open(api.context, cdroms[0].c_str(), CreationDisposition::CreateNew);
  ASSERT_NE(device::kInvalidDevice, handle);
  std::vector<std::uint8_t> delivered;
  ASSERT_TRUE(host::ScsiExchange(api, handle, "8032000407", &delivered));
  ASSERT_EQ(3u + 9u, delivered.size());
  EXPECT_EQ(0x52, delivered[0]);
  EXPECT_EQ(9, delivered[1] << 8 | delivered[2]);
  EXPECT_EQ(0x20, delivered[3]);  // older chip
  // A second read with nothing in flight delivers nothing.
  ASSERT_TRUE(host::ScsiRead(api, handle, &delivered));
  EXPECT_TRUE(delivered.empty());
  device::HidAttributes attributes{};
  EXPECT_FALSE(api.getHidAttributes(api.context, handle, &attributes));
}

TEST_F(InProcess, MalformedReadsThenTheRightFrame) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::Disk);
  std::string error;
  ASSERT_TRUE(bench.InjectFault(id, "malformed", 2, 0, &error));
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Disk, CreationDisposition::CreateNew);
  std::vector<std::uint8_t> delivered;
  ASSERT_TRUE(host::ScsiExchange(api, handle, "8032000108", &delivered));
  EXPECT_EQ(12u, delivered.size());  // one short of 3 + 10
  EXPECT_EQ(10, delivered[1] << 8 | delivered[2]);
  ASSERT_TRUE(host::ScsiRead(api, handle, &delivered));
  EXPECT_EQ(12u, delivered.size());
  ASSERT_TRUE(host::ScsiRead(api, handle, &delivered));
  EXPECT_EQ(13u, delivered.size());
}

TEST_F(InProcess, OtherScsiCommandsAreRefused) {
  bench.AddKey(Profile::Personalised, TransportKind::Disk);
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Disk, CreationDisposition::CreateNew);
  std::uint8_t buffer[36];
  device::ScsiRequest inquiry = host::Request(true, buffer, sizeof buffer);
  inquiry.cdb[0] = 0x12;
  EXPECT_FALSE(api.scsiPassThrough(api.context, handle, &inquiry));
  EXPECT_EQ(0x70, inquiry.sense[0]);
  EXPECT_EQ(0x05, inquiry.sense[2]);
}

// A report whose bytes after the frame are not all zero is refused, in both
// report modes, and reaches no chip.
TEST_F(InProcess, HidReportWithBytesAfterTheFrameIsRefused) {
  for (TransportKind kind : {TransportKind::HidFeature, TransportKind::HidReport}) {
    bench.Reset();
    bench.AddKey(Profile::Personalised, kind);
    device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
    ASSERT_NE(device::kInvalidDevice, handle);
    std::vector<std::uint8_t> report(513, 0);
    std::vector<std::uint8_t> frame = host::CommandFrame("8032000108");
    std::memcpy(report.data() + 1, frame.data(), frame.size());
    auto send = [&] {
      return kind == TransportKind::HidFeature ? api.setFeature(api.context, handle, report.data(), 513)
                                               : api.writeReport(api.context, handle, report.data(), 513);
    };
    for (std::size_t stray : {1 + frame.size(), std::size_t{512}}) {
      report[stray] = 0x01;
      EXPECT_FALSE(send()) << stray;
      report[stray] = 0x00;
    }
    EXPECT_TRUE(bench.Trace().empty());
    EXPECT_TRUE(send());
    api.close(api.context, handle);
  }
}

// Every field of the pass-through request is as the host's transport fills
// it; a request that differs in one is refused before the chip sees it.
TEST_F(InProcess, ScsiRequestFieldsAreChecked) {
  bench.AddKey(Profile::Personalised, TransportKind::Disk);
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Disk, CreationDisposition::CreateNew);
  ASSERT_NE(device::kInvalidDevice, handle);
  std::vector<std::uint8_t> frame = host::CommandFrame("8032000108");
  std::vector<std::uint8_t> buffer(512, 0);
  using Change = std::function<void(device::ScsiRequest*)>;
  const std::vector<std::pair<const char*, Change>> writeChanges = {
      {"cdb length 12", [](device::ScsiRequest* r) { r->cdbLength = 12; }},
      {"cdb byte 2", [](device::ScsiRequest* r) { r->cdb[2] = 1; }},
      {"cdb byte 15", [](device::ScsiRequest* r) { r->cdb[15] = 1; }},
      {"target 0", [](device::ScsiRequest* r) { r->targetId = 0; }},
      {"lun 1", [](device::ScsiRequest* r) { r->lun = 1; }},
      {"path 1", [](device::ScsiRequest* r) { r->pathId = 1; }},
      {"sense 32", [](device::ScsiRequest* r) { r->senseInfoLength = 32; }},
      {"time-out 30", [](device::ScsiRequest* r) { r->timeOutValue = 30; }},
      {"write longer than its frame", [](device::ScsiRequest* r) { ++r->dataTransferLength; }},
      {"write shorter than its frame", [](device::ScsiRequest* r) { --r->dataTransferLength; }},
      {"write as data-in", [](device::ScsiRequest* r) { r->dataIn = 1; }},
  };
  for (const auto& [name, change] : writeChanges) {
    device::ScsiRequest write = host::Request(false, frame.data(), static_cast<std::uint32_t>(frame.size()));
    change(&write);
    EXPECT_FALSE(api.scsiPassThrough(api.context, handle, &write)) << name;
  }
  EXPECT_TRUE(bench.Trace().empty());
  device::ScsiRequest write = host::Request(false, frame.data(), static_cast<std::uint32_t>(frame.size()));
  ASSERT_TRUE(api.scsiPassThrough(api.context, handle, &write));
  for (std::uint32_t length : {511u, 513u, 1024u}) {
    std::vector<std::uint8_t> big(1024, 0);
    device::ScsiRequest read = host::Request(true, big.data(), length);
    EXPECT_FALSE(api.scsiPassThrough(api.context, handle, &read)) << length;
  }
  std::vector<std::uint8_t> delivered;
  ASSERT_TRUE(host::ScsiRead(api, handle, &delivered));
  EXPECT_EQ(8u + 2u + 3u, delivered.size());
  api.close(api.context, handle);
}

TEST_F(InProcess, SeveralKeysAnswerSeparatelyInPluggingOrder) {
  std::string first = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string second = bench.AddKey(Profile::OlderChip, TransportKind::HidFeature);
  auto paths = host::Paths(api, InterfaceClass::Hid);
  ASSERT_EQ(2u, paths.size());
  EXPECT_NE(paths[0], paths[1]);
  device::DeviceHandle a = api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  device::DeviceHandle b = api.open(api.context, paths[1].c_str(), CreationDisposition::OpenExisting);
  EXPECT_EQ("50", host::FeatureExchange(api, a, 513, "8032000407").answer.substr(0, 2));
  EXPECT_EQ("20", host::FeatureExchange(api, b, 513, "8032000407").answer.substr(0, 2));
  auto trace = bench.Trace();
  ASSERT_EQ(2u, trace.size());
  EXPECT_EQ(first, trace[0].keyId);
  EXPECT_EQ(second, trace[1].keyId);
  EXPECT_EQ("8032000407", oracle::Hex(trace[1].command));
  EXPECT_EQ(0x9000, trace[1].Status());
  EXPECT_EQ(TransportKind::HidFeature, trace[1].transport);
  EXPECT_LT(trace[0].sequence, trace[1].sequence);
}

TEST_F(InProcess, UnplugKillsOpenHandlesAndReplugNeedsANewOpen) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  device::DeviceHandle old = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_TRUE(bench.Unplug(id));
  EXPECT_TRUE(host::Paths(api, InterfaceClass::Hid).empty());
  std::vector<std::uint8_t> report(513);
  EXPECT_FALSE(api.getFeature(api.context, old, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  EXPECT_FALSE(bench.Unplug(id));
  ASSERT_TRUE(bench.Replug(id));
  EXPECT_FALSE(api.getFeature(api.context, old, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  device::DeviceHandle fresh = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  EXPECT_TRUE(host::FeatureExchange(api, fresh, 513, "8032000108").ok);
  api.close(api.context, old);
  api.close(api.context, fresh);
}

TEST_F(InProcess, RemovedKeyAndUnknownPath) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_TRUE(bench.RemoveKey(id));
  device::HidCaps caps{};
  EXPECT_FALSE(api.getHidCaps(api.context, handle, &caps));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, "\\\\?\\hid#nothing", CreationDisposition::OpenExisting));
  EXPECT_EQ(device::kErrorFileNotFound, api.lastError(api.context));
  EXPECT_FALSE(api.getHidCaps(api.context, 12345, &caps));
  EXPECT_EQ(device::kErrorInvalidHandle, api.lastError(api.context));
}

TEST_F(InProcess, PathsMatchWithoutRegardToCase) {
  bench.AddKey(Profile::Personalised, TransportKind::Disk);
  auto paths = host::Paths(api, InterfaceClass::Disk);
  std::string upper = paths[0];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(device::kInvalidDevice, api.open(api.context, upper.c_str(), CreationDisposition::CreateNew));
}

TEST_F(InProcess, DeniedOpenOnceThenAllowed) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string error;
  ASSERT_TRUE(bench.InjectFault(id, "deny-open", 1, device::kErrorSharingViolation, &error));
  auto paths = host::Paths(api, InterfaceClass::Hid);
  EXPECT_EQ(device::kInvalidDevice, api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting));
  EXPECT_EQ(device::kErrorSharingViolation, api.lastError(api.context));
  EXPECT_NE(device::kInvalidDevice, api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting));
}

TEST_F(InProcess, NotConnectedAnswersThenRecovery) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string error;
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  ASSERT_TRUE(bench.InjectFault(id, "notconnected", 2, 0, &error));
  std::vector<std::uint8_t> report(513, 0);
  std::vector<std::uint8_t> frame = host::CommandFrame("8032000108");
  std::memcpy(report.data() + 1, frame.data(), frame.size());
  EXPECT_FALSE(api.setFeature(api.context, handle, report.data(), 513));
  EXPECT_EQ(device::kErrorDeviceNotConnected, api.lastError(api.context));
  EXPECT_FALSE(api.setFeature(api.context, handle, report.data(), 513));
  EXPECT_TRUE(api.setFeature(api.context, handle, report.data(), 513));
  EXPECT_EQ(1u, bench.Trace().size());
}

struct FaultCase {
  const char* kind;
  bool answered;      // a response frame arrives
  const char* fault;  // as the trace names it
};

class ExchangeFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExchangeFaults, ApplyOnceAndShowInTheTrace) {
  keysim::Bench bench("faults");
  keysim::InProcessDevice simulated(bench);
  device::DeviceApi api = simulated.Api();
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string error;
  ASSERT_TRUE(bench.InjectFault(id, GetParam().kind, 1, 0, &error)) << error;
  auto paths = host::Paths(api, InterfaceClass::Hid);
  device::DeviceHandle handle = api.open(api.context, paths[0].c_str(), CreationDisposition::OpenExisting);
  host::Result first = host::FeatureExchange(api, handle, 513, "8032000108", 5);
  EXPECT_EQ(GetParam().answered, first.ok);
  if (first.ok) {
    EXPECT_NE("9000", first.answer.substr(16));
  }
  host::Result second = host::FeatureExchange(api, handle, 513, "8032000108", 5);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ("9000", second.answer.substr(16));
  auto trace = bench.Trace();
  ASSERT_EQ(2u, trace.size());
  EXPECT_EQ(GetParam().fault, trace[0].fault);
  EXPECT_EQ("", trace[1].fault);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExchangeFaults,
                         ::testing::Values(FaultCase{"drop", false, "dropped"},
                                           FaultCase{"corrupt", true, "corrupted"},
                                           FaultCase{"hostile", false, "hostile"}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST_F(InProcess, SlowAnswerStillCorrect) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string error;
  ASSERT_TRUE(bench.InjectFault(id, "slow", 1, 5, &error));
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  EXPECT_EQ("9000", host::FeatureExchange(api, handle, 513, "8032000108").answer.substr(16));
}

TEST_F(InProcess, InterfaceFaults) {
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  std::string error;
  ASSERT_TRUE(bench.InjectInterfaceFault(InterfaceClass::Hid, "enum-fail", 1, device::kErrorGenFailure, &error));
  EXPECT_EQ(1u, host::Paths(api, InterfaceClass::Hid).size());
  ASSERT_TRUE(bench.InjectInterfaceFault(InterfaceClass::Hid, "destroy-fail", 0, 0, &error));
  device::InterfaceSet set = api.getInterfaceSet(api.context, InterfaceClass::Hid);
  ASSERT_NE(nullptr, set);
  EXPECT_FALSE(api.destroyInterfaceSet(api.context, set));
  EXPECT_EQ(0u, simulated.LiveInterfaceSets());
  ASSERT_TRUE(bench.InjectInterfaceFault(InterfaceClass::Hid, "set-fail", 0, 0, &error));
  EXPECT_EQ(nullptr, api.getInterfaceSet(api.context, InterfaceClass::Hid));
  EXPECT_EQ(device::kErrorGenFailure, api.lastError(api.context));
  // The other classes are unaffected; "clear" lifts the faults.
  EXPECT_NE(nullptr, api.getInterfaceSet(api.context, InterfaceClass::Disk));
  ASSERT_TRUE(bench.InjectInterfaceFault(InterfaceClass::Hid, "clear", 0, 0, &error));
  EXPECT_EQ(2u, host::Paths(api, InterfaceClass::Hid).size());
}

TEST_F(InProcess, EnumerationNeedsRoomForThePath) {
  bench.AddKey(Profile::Personalised, TransportKind::HidFeature);
  device::InterfaceSet set = api.getInterfaceSet(api.context, InterfaceClass::Hid);
  char small[8];
  EXPECT_EQ(device::kErrorInsufficientBuffer, api.enumInterface(api.context, set, 0, small, sizeof small));
  char path[256];
  EXPECT_EQ(device::kErrorSuccess, api.enumInterface(api.context, set, 0, path, sizeof path));
  EXPECT_EQ(device::kErrorNoMoreItems, api.enumInterface(api.context, set, 1, path, sizeof path));
  EXPECT_TRUE(api.destroyInterfaceSet(api.context, set));
  EXPECT_FALSE(api.destroyInterfaceSet(api.context, set));
}

TEST_F(InProcess, ButtonsAndConfigurationThroughTheBench) {
  std::string id = bench.AddKey(Profile::Personalised, TransportKind::HidFeature, {{"confirm-change", "1"}});
  EXPECT_FALSE(bench.Press(id, keysim::Button::Ok));
  std::string error;
  EXPECT_FALSE(bench.Configure(id, "sm", "sometimes", &error));
  EXPECT_NE("", error);
  EXPECT_TRUE(bench.Configure(id, "sm", "none", &error));
  device::DeviceHandle handle = OpenFirst(InterfaceClass::Hid, CreationDisposition::OpenExisting);
  EXPECT_EQ("6D00", host::FeatureExchange(api, handle, 513, "80F2030001").answer);
  EXPECT_EQ("", bench.AddKey(Profile::Personalised, TransportKind::HidFeature, {{"nonsense", "1"}}));
}

}  // namespace
