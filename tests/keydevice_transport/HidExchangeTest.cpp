// THidTSP: report modes chosen at open, one frame per report, the feature
// send and poll budgets with their waits, and refused frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedKeyDevice.h"
#include "TransportLog.h"
#include "keydevice/transport/THidTSP.h"

namespace transport_test {
namespace {

using device::InterfaceClass;
using transport::HidDevice;
using transport::THidTSP;
using Bytes = std::vector<std::uint8_t>;

const std::string kKeyPath = "\\\\?\\hid#vid_14d6&pid_1004#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr std::size_t kResponseCapacity = 1024;

device::HidCaps FeatureOnly(std::uint16_t length) { return {0, 0, length}; }
device::HidCaps WithInputReports(std::uint16_t length) { return {length, length, 0}; }

std::string Format(const char* format, unsigned a, unsigned b = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

Bytes Pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// ---------------------------------------------------------------- opening

struct OpenCase {
  const char* name;
  bool openable;
  bool capsReadable;
  device::HidCaps caps;
  bool opened;
  std::uint16_t reportLength;
  std::uint32_t useReadWrite;
  std::vector<std::string> log;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class HidTspOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(HidTspOpen, ReportModeFollowsInputReportLength) {
  TransportLog log;
  const OpenCase& c = GetParam();
  ScriptedKeyDevice device;
  FakeInterface key;
  key.path = kKeyPath;
  key.vendorId = 0x14D6;
  key.openable = c.openable;
  key.capsReadable = c.capsReadable;
  key.caps = c.caps;
  device.classes[InterfaceClass::Hid].interfaces = {key};
  THidTSP tsp(device.Api());

  auto* hid = static_cast<HidDevice*>(tsp.OpenDevice(kKeyPath.c_str()));
  EXPECT_EQ(std::vector<std::string>{"open " + kKeyPath + " existing"},
            std::vector<std::string>(device.calls.begin(), device.calls.begin() + 1));
  EXPECT_EQ(c.log, log.Messages());
  if (!c.opened) {
    EXPECT_EQ(nullptr, hid);
    EXPECT_EQ(0, device.openHandles) << "a refused device keeps no handle";
    return;
  }
  ASSERT_NE(nullptr, hid);
  EXPECT_EQ(c.reportLength, hid->reportLength);
  EXPECT_EQ(c.useReadWrite, hid->useReadWrite);
  EXPECT_EQ(1, device.openHandles);

  tsp.CloseDevice(hid);
  EXPECT_EQ(0, device.openHandles);
  std::vector<std::string> withClose = c.log;
  withClose.push_back("[THidTSP::CloseDevice");
  withClose.push_back("THidTSP::CloseDevice]");
  EXPECT_EQ(withClose, log.Messages());
}

const std::vector<std::string> kOpened = {"[THidTSP::OpenDevice", "THidTSP::OpenDevice]"};

INSTANTIATE_TEST_SUITE_P(
    Modes, HidTspOpen,
    ::testing::Values(
        OpenCase{"InputReportsMeanReadWrite", true, true, {65, 65, 65}, true, 65, 1, kOpened},
        OpenCase{"NoInputReportsMeanFeatureReports", true, true, FeatureOnly(129), true, 129, 0,
                 kOpened},
        OpenCase{"InputLengthWinsOverFeatureLength", true, true, {33, 0, 513}, true, 33, 1,
                 kOpened},
        OpenCase{"LargestReportThatFitsTheFrameBuffer", true, true, FeatureOnly(1025), true, 1025,
                 0, kOpened},
        OpenCase{"ReportBeyondFrameBufferRefused", true, true, FeatureOnly(1026), false, 0, 0,
                 {"[THidTSP::OpenDevice", "* reportLength=0x402 unsupported",
                  "GetHidCap(hHandle,hidp_cap)=false"}},
        OpenCase{"ReportTooShortForAFrameHeaderRefused", true, true, WithInputReports(3), false, 0,
                 0,
                 {"[THidTSP::OpenDevice", "* reportLength=0x3 unsupported",
                  "GetHidCap(hHandle,hidp_cap)=false"}},
        OpenCase{"NoReportsAtAllRefused", true, true, FeatureOnly(0), false, 0, 0,
                 {"[THidTSP::OpenDevice", "* reportLength=0x0 unsupported",
                  "GetHidCap(hHandle,hidp_cap)=false"}},
        OpenCase{"CapabilitiesUnreadable", true, false, FeatureOnly(65), false, 0, 0,
                 {"[THidTSP::OpenDevice", "GetHidCap(hHandle,hidp_cap)=false"}},
        OpenCase{"PathNotOpenable", false, true, FeatureOnly(65), false, 0, 0,
                 {"[THidTSP::OpenDevice", "CreateFile==false"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- exchanges

class HidTspExchange : public ::testing::Test {
 protected:
  HidDevice* Open(device::HidCaps caps) {
    FakeInterface key;
    key.path = kKeyPath;
    key.vendorId = 0x14D6;
    key.caps = caps;
    device_.classes[InterfaceClass::Hid].interfaces = {key};
    auto* hid = static_cast<HidDevice*>(tsp_.OpenDevice(kKeyPath.c_str()));
    // Only the exchange itself is of interest from here on.
    device_.calls.clear();
    log_.reset();
    log_.emplace();
    return hid;
  }

  std::int32_t Send(HidDevice* hid, const Bytes& command,
                    std::size_t capacity = kResponseCapacity) {
    response_.assign(kResponseCapacity, 0xEE);
    return tsp_.SendCmd(hid, command.data(), static_cast<std::uint32_t>(command.size()),
                        response_.data(), capacity);
  }

  std::vector<std::string> Log() const { return log_->Messages(); }

  ScriptedKeyDevice device_;
  THidTSP tsp_{device_.Api()};
  Bytes response_;
  std::optional<TransportLog> log_;
};

TEST_F(HidTspExchange, FeatureModeCarriesFrameInZeroFilledReport) {
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.featureReads = {ReportAnswer({0x6F, 0x01, 0x90, 0x00})};

  ASSERT_EQ(4, Send(hid, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}));

  Bytes expected(65, 0);
  const Bytes head = {0x00, 0x43, 0x00, 0x07, 0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
  std::copy(head.begin(), head.end(), expected.begin());
  ASSERT_EQ(1u, device_.sentReports.size());
  EXPECT_EQ(expected, device_.sentReports[0]);
  EXPECT_EQ((Bytes{0x6F, 0x01, 0x90, 0x00}), Bytes(response_.begin(), response_.begin() + 4));
  EXPECT_EQ(0xEE, response_[4]) << "nothing beyond the response is written";
  EXPECT_EQ((std::vector<std::string>{"setFeature", "getFeature"}), device_.calls);
  EXPECT_TRUE(device_.sleeps.empty());
  EXPECT_TRUE(Log().empty());
  tsp_.CloseDevice(hid);
}

TEST_F(HidTspExchange, ReadWriteModeNeverTouchesFeatureReports) {
  HidDevice* hid = Open(WithInputReports(65));
  ASSERT_NE(nullptr, hid);
  device_.inputReads = {ReportAnswer({0x90, 0x00})};

  // A status word alone is a two-byte response.
  ASSERT_EQ(2, Send(hid, {0x80, 0xF2, 0x03, 0x00, 0x01}));
  EXPECT_EQ((Bytes{0x90, 0x00}), Bytes(response_.begin(), response_.begin() + 2));
  EXPECT_EQ((std::vector<std::string>{"writeReport", "readReport"}), device_.calls);
  ASSERT_EQ(1u, device_.sentReports.size());
  EXPECT_EQ(65u, device_.sentReports[0].size());
  EXPECT_EQ((Bytes{0x00, 0x43, 0x00, 0x05, 0x80}), Bytes(device_.sentReports[0].begin(),
                                                          device_.sentReports[0].begin() + 5));
  tsp_.CloseDevice(hid);
}

// Frames that do not fit one report, and answers whose length field claims
// more than the report or the caller's buffer holds.
struct BoundCase {
  const char* name;
  device::HidCaps caps;
  std::size_t commandLength;
  DeviceAnswer answer;
  std::size_t capacity;
  std::int32_t result;
  std::vector<std::string> calls;
  std::vector<std::string> log;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class HidTspBounds : public HidTspExchange, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(HidTspBounds, RefusesWhatDoesNotFit) {
  const BoundCase& c = GetParam();
  HidDevice* hid = Open(c.caps);
  ASSERT_NE(nullptr, hid);
  device_.featureReads = {c.answer};
  device_.inputReads = {c.answer};
  const Bytes command = Pattern(c.commandLength);

  EXPECT_EQ(c.result, Send(hid, command, c.capacity));
  EXPECT_EQ(c.calls, device_.calls);
  EXPECT_EQ(c.log, Log());
  if (c.result >= 0) {
    ASSERT_EQ(1u, device_.sentReports.size());
    const Bytes& report = device_.sentReports[0];
    EXPECT_EQ(command.size() >> 8, report[2]);
    EXPECT_EQ(command.size() & 0xFF, report[3]);
    EXPECT_EQ(command, Bytes(report.begin() + 4, report.begin() + 4 + command.size()));
    const Bytes expected(c.answer.bytes.begin() + 4, c.answer.bytes.end());
    EXPECT_EQ(expected, Bytes(response_.begin(), response_.begin() + c.result));
  }
  tsp_.CloseDevice(hid);
}

const std::vector<std::string> kFeature = {"setFeature", "getFeature"};
const std::vector<std::string> kReadWrite = {"writeReport", "readReport"};
const std::string kWriteFailed = "SenCmd_Hid WRITEBUF_FLG ==false";
const std::string kReadFailed = "SenCmd_Hid READBUF_FLG ==false";

DeviceAnswer Truncated(DeviceAnswer answer, std::size_t length) {
  answer.bytes.resize(length);
  return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HidTspBounds,
    ::testing::Values(
        BoundCase{"FrameFillingTheReport", FeatureOnly(65), 61, ReportAnswer(Pattern(61)),
                  kResponseCapacity, 61, kFeature, {}},
        BoundCase{"FrameOneByteTooLongNeverSent", FeatureOnly(65), 62, ReportAnswer({0x90, 0x00}),
                  kResponseCapacity, -1, {},
                  {" * frame length=0x41 exceeds report payload=0x40", kWriteFailed}},
        BoundCase{"LongestCommandOfTheLargestReport", FeatureOnly(1025), 1021,
                  ReportAnswer({0x90, 0x00}), kResponseCapacity, 2, kFeature, {}},
        // Cut to 1024 bytes the frame still needs 1027: no report holds it.
        BoundCase{"CommandBeyondCutNeverSent", FeatureOnly(1025), 1500,
                  ReportAnswer({0x90, 0x00}), kResponseCapacity, -1, {},
                  {" * frame length=0x403 exceeds report payload=0x400", kWriteFailed}},
        BoundCase{"LengthFieldBeyondReport", FeatureOnly(65), 4, ReportAnswer(Pattern(62)),
                  kResponseCapacity, -1, kFeature,
                  {" * response length=0x41 beyond report length=0x40", kReadFailed}},
        BoundCase{"LengthFieldBeyondShortInputReport", WithInputReports(65), 4,
                  Truncated(ReportAnswer(Pattern(20)), 12), kResponseCapacity, -1, kReadWrite,
                  {" * response length=0x17 beyond report length=0xb", kReadFailed}},
        BoundCase{"ResponseBeyondCallerBuffer", FeatureOnly(65), 4, ReportAnswer(Pattern(10)), 9,
                  -1, kFeature,
                  {" * response length=0xa beyond buffer length=0x9", kReadFailed}},
        BoundCase{"ResponseFillingCallerBuffer", FeatureOnly(65), 4, ReportAnswer(Pattern(10)), 10,
                  10, kFeature, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- feature budgets

TEST_F(HidTspExchange, NotReadyReportsArePolledWithTheAttemptNumber) {
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.featureReads = {NotReadyReport(), NotReadyReport(),
                          Failure(device::kErrorDeviceNotConnected), NotReadyReport(),
                          ReportAnswer({0x90, 0x00})};

  ASSERT_EQ(2, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08}));
  // The not-connected wait counts as 100 ms of the budget, so the next wait
  // is a quarter of 1 + 1 + 100.
  EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 1000, 25}), device_.sleeps);
  EXPECT_EQ((std::vector<std::string>{"  * HidD_GetFeature dwReturn=0x0,i=0x0",
                                      "  * HidD_GetFeature dwReturn=0x0,i=0x1",
                                      "  * HidD_GetFeature dwReturn=0x48f,i=0x2",
                                      "  * HidD_GetFeature dwReturn=0x0,i=0x3"}),
            Log());
  tsp_.CloseDevice(hid);
}

struct ReadBudgetCase {
  const char* name;
  DeviceAnswer everyRead;
  std::uint32_t error;
  bool lastReadFailed;
  std::size_t reads;
  std::uint64_t waitedMs;
};

void PrintTo(const ReadBudgetCase& c, std::ostream* os) { *os << c.name; }

class HidTspReadBudget : public HidTspExchange, public ::testing::WithParamInterface<ReadBudgetCase> {};

TEST_P(HidTspReadBudget, GivesUpOnceTheWaitingTimeIsSpent) {
  const ReadBudgetCase& c = GetParam();
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.featureReadFallback = c.everyRead;

  EXPECT_EQ(-1, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08}));

  std::vector<std::string> calls = {"setFeature"};
  calls.insert(calls.end(), c.reads, "getFeature");
  EXPECT_EQ(calls, device_.calls);
  // A wait between every two reads, none after the last, and never less
  // than 200 waits of 100 ms in all.
  ASSERT_EQ(c.reads - 1, device_.sleeps.size());
  EXPECT_EQ(c.waitedMs, device_.nowMs);
  EXPECT_GE(device_.nowMs, 200u * 100u);
  std::vector<std::string> expected;
  for (unsigned attempt = 0; attempt < c.reads; ++attempt)
    expected.push_back(Format("  * HidD_GetFeature dwReturn=0x%x,i=0x%x", c.error, attempt));
  if (c.lastReadFailed) expected.push_back(Format("* HidD_SetFeature dwReturn=0x%x", c.error));
  expected.push_back(kReadFailed);
  EXPECT_EQ(expected, Log());
  tsp_.CloseDevice(hid);
}

// Not ready: waits grow from 1 ms to 100 ms by a quarter of the time waited
// (0.46 s for the first 27 waits), then 196 waits of 100 ms. Not connected:
// 200 waits of 1000 ms, as long as ever.
INSTANTIATE_TEST_SUITE_P(
    Polling, HidTspReadBudget,
    ::testing::Values(
        ReadBudgetCase{"NeverReady", NotReadyReport(), 0, false, 224, 20057},
        ReadBudgetCase{"ReadsFailing", Failure(device::kErrorGenFailure), 0x1F, true, 224, 20057},
        ReadBudgetCase{"DeviceNotConnected", Failure(device::kErrorDeviceNotConnected), 0x48F,
                       true, 201, 200000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTspExchange, AnswerOnTheLastAllowedReadCompletes) {
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.featureReads.assign(223, NotReadyReport());
  device_.featureReads.push_back(ReportAnswer({0x6A, 0x82}));

  ASSERT_EQ(2, Send(hid, {0x00, 0xB0, 0x00, 0x00, 0x10}));
  EXPECT_EQ((Bytes{0x6A, 0x82}), Bytes(response_.begin(), response_.begin() + 2));
  EXPECT_EQ(223u, device_.sleeps.size());
  const std::vector<std::string> log = Log();
  ASSERT_EQ(223u, log.size());
  EXPECT_EQ("  * HidD_GetFeature dwReturn=0x0,i=0xde", log.back());
  tsp_.CloseDevice(hid);
}

// A key whose answer is ready readyAtMs after the command: when the read
// that delivers it happens on the transport's clock, and how many reads
// that took.
struct ReadyCase {
  const char* name;
  std::uint64_t readyAtMs;
  std::int32_t result;
  std::uint64_t deliveredAtMs;
  std::size_t reads;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class HidTspReadTimes : public HidTspExchange, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(HidTspReadTimes, PicksUpTheAnswerSoonAfterItIsReady) {
  const ReadyCase& c = GetParam();
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.featureReadyAtMs = c.readyAtMs;
  device_.featureReads = {ReportAnswer({0x90, 0x00})};

  EXPECT_EQ(c.result, Send(hid, {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}));
  ASSERT_EQ(c.reads, device_.featureReadTimes.size());
  if (c.result >= 0) EXPECT_EQ(c.deliveredAtMs, device_.featureReadTimes.back());
  tsp_.CloseDevice(hid);
}

INSTANTIATE_TEST_SUITE_P(
    Polling, HidTspReadTimes,
    ::testing::Values(ReadyCase{"AtOnce", 0, 2, 0, 1},
                      ReadyCase{"AfterOneMillisecond", 1, 2, 1, 2},
                      ReadyCase{"FileCommand", 13, 2, 15, 12},
                      ReadyCase{"PinCheck", 100, 2, 121, 22},
                      ReadyCase{"RsaOperation", 400, 2, 457, 28},
                      ReadyCase{"PastTheLongestWait", 1000, 2, 1057, 34},
                      ReadyCase{"OnTheLastRead", 20057, 2, 20057, 224},
                      ReadyCase{"AfterTheLastRead", 20058, -1, 0, 224}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the reads of one exchange: never less than a USB frame apart,
// never more than 100 ms, and the answer is picked up at most a quarter of
// the key's time late (100 ms at most, 1 ms for the quickest answers).
TEST_F(HidTspExchange, ReadsFollowTheAnswerClosely) {
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  log_.reset();  // thousands of exchanges: only their timing is of interest
  for (std::uint64_t readyAt = 0; readyAt <= 20057; readyAt += 13) {
    device_.featureReadTimes.clear();
    device_.sleeps.clear();
    device_.nowMs = 0;
    device_.featureReadyAtMs = readyAt;
    device_.featureReads = {ReportAnswer({0x90, 0x00})};
    ASSERT_EQ(2, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08})) << readyAt;
    const std::uint64_t delivered = device_.featureReadTimes.back();
    const std::uint64_t lateness = std::max<std::uint64_t>(1, std::min<std::uint64_t>(100, readyAt / 4));
    EXPECT_GE(delivered, readyAt);
    EXPECT_LE(delivered, readyAt + lateness) << readyAt;
    for (std::uint32_t wait : device_.sleeps) {
      EXPECT_GE(wait, 1u);
      EXPECT_LE(wait, 100u);
    }
    EXPECT_TRUE(std::is_sorted(device_.sleeps.begin(), device_.sleeps.end())) << readyAt;
  }
  tsp_.CloseDevice(hid);
}

struct SendBudgetCase {
  const char* name;
  std::vector<std::uint32_t> sendErrors;  // then the fallback
  std::uint32_t fallback;
  std::int32_t result;
  std::size_t sends;
  std::vector<std::uint32_t> sleeps;
};

void PrintTo(const SendBudgetCase& c, std::ostream* os) { *os << c.name; }

class HidTspSendBudget : public HidTspExchange, public ::testing::WithParamInterface<SendBudgetCase> {};

TEST_P(HidTspSendBudget, RetriesOnlyWhileNotConnected) {
  const SendBudgetCase& c = GetParam();
  HidDevice* hid = Open(FeatureOnly(65));
  ASSERT_NE(nullptr, hid);
  device_.setFeatureErrors.assign(c.sendErrors.begin(), c.sendErrors.end());
  device_.setFeatureFallback = c.fallback;
  device_.featureReads = {ReportAnswer({0x90, 0x00})};

  EXPECT_EQ(c.result, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(c.sends, device_.sentReports.size());
  EXPECT_EQ(c.sleeps, device_.sleeps);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < c.sends; ++i) {
    const std::uint32_t error = i < c.sendErrors.size() ? c.sendErrors[i] : c.fallback;
    if (error != 0) expected.push_back(Format("* HidD_SetFeature dwReturn=0x%x", error));
  }
  if (c.result < 0) expected.push_back(kWriteFailed);
  EXPECT_EQ(expected, Log());
  const bool readsFollow =
      std::find(device_.calls.begin(), device_.calls.end(), "getFeature") != device_.calls.end();
  EXPECT_EQ(c.result >= 0, readsFollow);
  tsp_.CloseDevice(hid);
}

constexpr std::uint32_t kNotConnected = device::kErrorDeviceNotConnected;

INSTANTIATE_TEST_SUITE_P(
    Sending, HidTspSendBudget,
    ::testing::Values(
        SendBudgetCase{"NotConnectedThroughout", {}, kNotConnected, -1, 21,
                       std::vector<std::uint32_t>(20, 1000)},
        SendBudgetCase{"OtherErrorNotRetried", {device::kErrorGenFailure}, 0, -1, 1, {}},
        SendBudgetCase{"OtherErrorAfterNotConnected", {kNotConnected, device::kErrorAccessDenied},
                       0, -1, 2, {1000}},
        SendBudgetCase{"BackAfterTwoSeconds", {kNotConnected, kNotConnected}, 0, 2, 3,
                       {1000, 1000}},
        SendBudgetCase{"AcceptedOnTheLastAllowedSend", std::vector<std::uint32_t>(20, kNotConnected),
                       0, 2, 21, std::vector<std::uint32_t>(20, 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- read/write mode failures

struct ReportFailureCase {
  const char* name;
  std::uint32_t writeError;
  DeviceAnswer read;
  std::vector<std::string> calls;
  std::vector<std::string> log;
};

void PrintTo(const ReportFailureCase& c, std::ostream* os) { *os << c.name; }

class HidTspReportFailure : public HidTspExchange,
                         public ::testing::WithParamInterface<ReportFailureCase> {};

TEST_P(HidTspReportFailure, FailsAtOnceAndLeavesTheDeviceUsable) {
  const ReportFailureCase& c = GetParam();
  HidDevice* hid = Open(WithInputReports(65));
  ASSERT_NE(nullptr, hid);
  device_.writeReportErrors = {c.writeError};
  device_.inputReads = {c.read};

  EXPECT_EQ(-1, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(c.calls, device_.calls);
  EXPECT_TRUE(device_.sleeps.empty());
  EXPECT_EQ(c.log, Log());

  device_.inputReads = {ReportAnswer({0x90, 0x00})};
  EXPECT_EQ(2, Send(hid, {0x00, 0x84, 0x00, 0x00, 0x08}));
  tsp_.CloseDevice(hid);
}

INSTANTIATE_TEST_SUITE_P(
    ReadWrite, HidTspReportFailure,
    ::testing::Values(
        ReportFailureCase{"WriteFails", device::kErrorGenFailure, ReportAnswer({0x90, 0x00}),
                          {"writeReport"}, {" * WriteFile dwReturn=0x1f", kWriteFailed}},
        ReportFailureCase{"ReadFails", 0, Failure(kNotConnected), kReadWrite,
                          {" * ReadFile dwReturn=0x48f", " * HidD_SetFeature dwReturn=0x48f",
                           kReadFailed}},
        ReportFailureCase{"ReadWithoutMarker", 0, NotReadyReport(), kReadWrite,
                          {" * ReadFile dwReturn=0x0", kReadFailed}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transport_test
