// CTSPBot: open with CREATE_NEW, the vendor SCSI command in both phases, the
// reopen nudge after a malformed read and the three-read limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedKeyDevice.h"
#include "TransportLog.h"
#include "keydevice/transport/CTSPBot.h"

namespace transport_test {
namespace {

using device::InterfaceClass;
using transport::BotDevice;
using transport::CTSPBot;
using Bytes = std::vector<std::uint8_t>;

const std::string kDiskPath = "\\\\?\\usbstor#disk&ven_zorvane&prod_key&rev_1.00#0001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr std::size_t kResponseCapacity = 1024;

const std::vector<std::string> kOpenLines = {"[CTSPBot::OpenDevice", "CTSPBot::OpenDevice]"};
const std::vector<std::string> kCloseLines = {"[TBotUTSP::CloseDevice", "TBotUTSP::CloseDevice]"};

Bytes Pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

class BotTsp : public ::testing::Test {
 protected:
  BotTsp() {
    FakeInterface disk;
    disk.path = kDiskPath;
    device_.classes[InterfaceClass::Disk].interfaces = {disk};
  }

  BotDevice* Open() {
    auto* bot = static_cast<BotDevice*>(tsp_.OpenDevice(kDiskPath.c_str()));
    device_.calls.clear();
    log_.reset();
    log_.emplace();
    return bot;
  }

  std::int32_t Send(BotDevice* bot, const Bytes& command,
                    std::size_t capacity = kResponseCapacity) {
    response_.assign(kResponseCapacity, 0xEE);
    return tsp_.SendCmd(bot, command.data(), static_cast<std::uint32_t>(command.size()),
                        response_.data(), capacity);
  }

  std::vector<std::string> Log() const { return log_->Messages(); }

  ScriptedKeyDevice device_;
  CTSPBot tsp_{device_.Api()};
  Bytes response_;
  std::optional<TransportLog> log_;
};

// ---------------------------------------------------------------- open and close

TEST_F(BotTsp, OpensWithCreateNewAndClosesUnderTheOldName) {
  TransportLog log;
  auto* bot = static_cast<BotDevice*>(tsp_.OpenDevice(kDiskPath.c_str()));
  ASSERT_NE(nullptr, bot);
  EXPECT_STREQ(kDiskPath.c_str(), bot->devicePath);
  EXPECT_EQ((std::vector<std::string>{"open " + kDiskPath + " new"}), device_.calls);
  EXPECT_EQ(1, device_.openHandles);
  tsp_.CloseDevice(bot);
  EXPECT_EQ(0, device_.openHandles);

  std::vector<std::string> expected = kOpenLines;
  expected.insert(expected.end(), kCloseLines.begin(), kCloseLines.end());
  EXPECT_EQ(expected, log.Messages());
}

TEST_F(BotTsp, OpenFailureLogsTheError) {
  TransportLog log;
  device_.classes[InterfaceClass::Disk].interfaces[0].openable = false;
  device_.openError = device::kErrorSharingViolation;
  EXPECT_EQ(nullptr, tsp_.OpenDevice(kDiskPath.c_str()));
  EXPECT_EQ((std::vector<std::string>{"[CTSPBot::OpenDevice",
                                      "CreateFile=INVALID_HANDLE_VALUE, LastError=0x20"}),
            log.Messages());
}

TEST_F(BotTsp, PathBeyondItsFieldIsRefusedUnopened) {
  TransportLog log;
  const std::string tooLong = kDiskPath + std::string(260 - kDiskPath.size(), 'z');
  EXPECT_EQ(nullptr, tsp_.OpenDevice(tooLong.c_str()));
  EXPECT_TRUE(device_.calls.empty());
  EXPECT_EQ((std::vector<std::string>{"[CTSPBot::OpenDevice", "* device path length=0x104 unsupported"}),
            log.Messages());
}

// ---------------------------------------------------------------- the two phases

void ExpectVendorRequest(const SentScsi& sent, std::uint8_t code, std::uint8_t dataIn,
                         std::uint32_t transferLength) {
  const device::ScsiRequest& r = sent.request;
  EXPECT_EQ(0, r.pathId);
  EXPECT_EQ(1, r.targetId);
  EXPECT_EQ(0, r.lun);
  EXPECT_EQ(16, r.cdbLength);
  EXPECT_EQ(16, r.senseInfoLength);
  EXPECT_EQ(dataIn, r.dataIn);
  EXPECT_EQ(transferLength, r.dataTransferLength);
  EXPECT_EQ(300u, r.timeOutValue);
  Bytes cdb(16, 0);
  cdb[0] = 0xFA;
  cdb[1] = code;
  EXPECT_EQ(cdb, Bytes(r.cdb, r.cdb + 16));
  EXPECT_EQ(Bytes(32, 0), Bytes(r.sense, r.sense + 32));
}

TEST_F(BotTsp, WriteThenReadVendorCommand) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiReads = {FrameAnswer({0x01, 0x02, 0x90, 0x00})};

  ASSERT_EQ(4, Send(bot, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ((Bytes{0x01, 0x02, 0x90, 0x00}), Bytes(response_.begin(), response_.begin() + 4));
  EXPECT_EQ(0xEE, response_[4]);
  ASSERT_EQ(2u, device_.sentScsi.size());
  ExpectVendorRequest(device_.sentScsi[0], 0x3A, 0, 8);
  EXPECT_EQ((Bytes{0x43, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08}), device_.sentScsi[0].data);
  ExpectVendorRequest(device_.sentScsi[1], 0x08, 1, 512);
  EXPECT_TRUE(Log().empty());
  tsp_.CloseDevice(bot);
}

struct CutCase {
  std::size_t commandLength;
  std::uint8_t lengthHigh;
  std::uint8_t lengthLow;
};

class BotTspCommandCut : public BotTsp, public ::testing::WithParamInterface<CutCase> {};

TEST_P(BotTspCommandCut, NoMoreThan1024CommandBytesTravel) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiReads = {FrameAnswer({0x90, 0x00})};
  const Bytes command = Pattern(GetParam().commandLength);

  ASSERT_EQ(2, Send(bot, command));
  const std::size_t carried = std::min<std::size_t>(command.size(), 1024);
  const Bytes& sent = device_.sentScsi.at(0).data;
  ASSERT_EQ(carried + 3, sent.size());
  EXPECT_EQ(carried + 3, device_.sentScsi[0].request.dataTransferLength);
  EXPECT_EQ(0x43, sent[0]);
  EXPECT_EQ(GetParam().lengthHigh, sent[1]);
  EXPECT_EQ(GetParam().lengthLow, sent[2]);
  EXPECT_EQ(Bytes(command.begin(), command.begin() + carried), Bytes(sent.begin() + 3, sent.end()));
  tsp_.CloseDevice(bot);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BotTspCommandCut,
                         ::testing::Values(CutCase{1023, 0x03, 0xFF}, CutCase{1024, 0x04, 0x00},
                                           CutCase{1025, 0x04, 0x00}, CutCase{4000, 0x04, 0x00}),
                         [](const auto& info) {
                           return "Command" + std::to_string(info.param.commandLength) + "Bytes";
                         });

TEST_F(BotTsp, LargestResponseFillsTheReadTransfer) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiReads = {FrameAnswer(Pattern(509))};
  ASSERT_EQ(509, Send(bot, {0x00, 0xB0, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Pattern(509), Bytes(response_.begin(), response_.begin() + 509));
  tsp_.CloseDevice(bot);
}

TEST_F(BotTsp, ResponseBeyondCallerBufferRefused) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiReads = {FrameAnswer(Pattern(10))};
  EXPECT_EQ(-1, Send(bot, {0x00, 0xB0, 0x00, 0x00, 0x08}, 9));
  EXPECT_EQ(0xEE, response_[0]);
  EXPECT_EQ((std::vector<std::string>{"* response length=0xa beyond buffer length=0x9",
                                      "SendCmd_BotU(READBUF_FLG)=false"}),
            Log());
  tsp_.CloseDevice(bot);
}

TEST_F(BotTsp, WriteFailureEndsTheExchange) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiWriteErrors = {device::kErrorGenFailure};
  EXPECT_EQ(-1, Send(bot, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ((std::vector<std::string>{"scsi write"}), device_.calls);
  EXPECT_EQ((std::vector<std::string>{"DeviceIoControl=0000001f", "SendCmd_BotU(WRITEBUF_FLG)=false"}),
            Log());
  tsp_.CloseDevice(bot);
}

// ---------------------------------------------------------------- malformed reads

DeviceAnswer WithTransfer(DeviceAnswer answer, long transferLength) {
  answer.transferLength = transferLength;
  return answer;
}

DeviceAnswer WrongMarker() {
  DeviceAnswer answer = FrameAnswer({0x90, 0x00});
  answer.bytes[0] = 0x43;
  return answer;
}

// "R", length 5, status word: claims 8 bytes where the device moved 5.
DeviceAnswer LengthMismatch() {
  DeviceAnswer answer;
  answer.bytes = {0x52, 0x00, 0x05, 0x90, 0x00};
  return answer;
}

const std::string kMismatchLine =
    "DeviceIoControl(uSptdWbOut.SPTD.DataBuffer[0]=0x52,[1]=0x00,[2]=0x05,[3]=0x90,[4]=0x00; "
    "uSptdWbOut.SPTD.DataTransferLength=00000005)";
const std::string kWrongMarkerLine =
    "DeviceIoControl(uSptdWbOut.SPTD.DataBuffer[0]=0x43,[1]=0x00,[2]=0x02,[3]=0x90,[4]=0x00; "
    "uSptdWbOut.SPTD.DataTransferLength=00000005)";
const std::string kShortLine =
    "DeviceIoControl(uSptdWbOut.SPTD.DataBuffer[0]=0x52,[1]=0x00,[2]=0x01,[3]=0x90,[4]=0x00; "
    "uSptdWbOut.SPTD.DataTransferLength=00000004)";
const std::string kReadFailed = "SendCmd_BotU(READBUF_FLG)=false";

std::vector<std::string> Nudge() {
  std::vector<std::string> lines = kOpenLines;
  lines.insert(lines.end(), kCloseLines.begin(), kCloseLines.end());
  return lines;
}

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> lines;
  for (const auto& group : groups) lines.insert(lines.end(), group.begin(), group.end());
  return lines;
}

struct ReadCase {
  const char* name;
  std::vector<DeviceAnswer> reads;  // then failures
  std::int32_t result;
  std::size_t reads_issued;
  std::size_t nudges;
  std::vector<std::string> log;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class BotTspReads : public BotTsp, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(BotTspReads, MalformedReadRetriedAfterReopenAtMostTwice) {
  const ReadCase& c = GetParam();
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.scsiReads.assign(c.reads.begin(), c.reads.end());

  EXPECT_EQ(c.result, Send(bot, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(c.log, Log());

  // Each retry follows a reopen of the same path that is closed at once.
  std::vector<std::string> calls = {"scsi write", "scsi read"};
  for (std::size_t i = 1; i < c.reads_issued; ++i) {
    if (i <= c.nudges) {
      calls.push_back("open " + kDiskPath + " new");
      calls.push_back("close");
    }
    calls.push_back("scsi read");
  }
  EXPECT_EQ(calls, device_.calls);
  EXPECT_EQ(1, device_.openHandles) << "only the caller's handle stays open";
  // Every read asks for the full transfer again, with a clean sense area.
  for (std::size_t i = 1; i < device_.sentScsi.size(); ++i)
    ExpectVendorRequest(device_.sentScsi[i], 0x08, 1, 512);
  tsp_.CloseDevice(bot);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, BotTspReads,
    ::testing::Values(
        ReadCase{"WellFormedFirstRead", {FrameAnswer({0x90, 0x00})}, 2, 1, 0, {}},
        ReadCase{"LengthMismatchThenGood", {LengthMismatch(), FrameAnswer({0x62, 0x83})}, 2, 2, 1,
                 Lines({{kMismatchLine}, Nudge()})},
        ReadCase{"TwoBadThenGood", {WrongMarker(), LengthMismatch(), FrameAnswer({0x90, 0x00})},
                 2, 3, 2, Lines({{kWrongMarkerLine}, Nudge(), {kMismatchLine}, Nudge()})},
        ReadCase{"MalformedThreeTimes",
                 {LengthMismatch(), LengthMismatch(), LengthMismatch(), FrameAnswer({0x90, 0x00})},
                 -1, 3, 2,
                 Lines({{kMismatchLine}, Nudge(), {kMismatchLine}, Nudge(), {kMismatchLine},
                        {"DeviceIoControl(READBUF_FLG ulCount=00000002)", kReadFailed}})},
        ReadCase{"TransferShorterThanAStatusWord",
                 {WithTransfer(FrameAnswer({0x90}), 4), FrameAnswer({0x90, 0x00})}, 2, 2, 1,
                 Lines({{kShortLine}, Nudge()})},
        ReadCase{"TransferBeyondTheRequest",
                 {WithTransfer(FrameAnswer(Pattern(597)), 600), FrameAnswer({0x90, 0x00})}, 2, 2,
                 1,
                 Lines({{"DeviceIoControl(uSptdWbOut.SPTD.DataBuffer[0]=0x52,[1]=0x02,[2]=0x55,"
                         "[3]=0x05,[4]=0x12; uSptdWbOut.SPTD.DataTransferLength=00000258)"},
                        Nudge()})},
        ReadCase{"FirstReadCallFails", {Failure(device::kErrorGenFailure)}, -1, 1, 0,
                 {"DeviceIoControl=0000001f", kReadFailed}},
        ReadCase{"RetryReadCallFails", {LengthMismatch(), Failure(device::kErrorDeviceNotConnected)},
                 -1, 2, 1,
                 Lines({{kMismatchLine}, Nudge(), {"DeviceIoControl(READBUF_FLG)=0000048f", kReadFailed}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BotTsp, RefusedReopenStillRetriesOnTheOwnHandle) {
  BotDevice* bot = Open();
  ASSERT_NE(nullptr, bot);
  device_.classes[InterfaceClass::Disk].interfaces[0].openable = false;
  device_.openError = device::kErrorSharingViolation;
  device_.scsiReads = {LengthMismatch(), FrameAnswer({0x90, 0x00})};

  EXPECT_EQ(2, Send(bot, {0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ((std::vector<std::string>{kMismatchLine, "[CTSPBot::OpenDevice",
                                      "CreateFile=INVALID_HANDLE_VALUE, LastError=0x20"}),
            Log());
  tsp_.CloseDevice(bot);
}

}  // namespace
}  // namespace transport_test
