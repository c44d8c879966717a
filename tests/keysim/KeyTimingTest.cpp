// The key's timing model: processing time per command and profile, the
// transfer time of a report, "not ready" until the time has passed on the
// key's clock, and the totals a benchmark compares a host's wall time with.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceHost.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/InProcessDevice.h"
#include "keysim/timing/KeyTiming.h"

namespace {

using keysim::ExchangeRecord;
using keysim::TimingProfile;

ExchangeRecord Record(const std::string& command, const std::string& response, bool wrapped = false) {
  ExchangeRecord record;
  record.command = host::FromHex(command);
  record.response = host::FromHex(response);
  record.wrapped = wrapped;
  return record;
}

struct ProcessingCase {
  const char* name;
  ExchangeRecord record;
  std::int64_t typicalUs;
};

void PrintTo(const ProcessingCase& c, std::ostream* os) { *os << c.name; }

class Processing : public ::testing::TestWithParam<ProcessingCase> {};

// The typical figures; slow is four times each, none is instant.
TEST_P(Processing, TypicalSlowAndNone) {
  const ProcessingCase& c = GetParam();
  EXPECT_EQ(c.typicalUs, keysim::ProcessingUs(TimingProfile::Typical, c.record));
  EXPECT_EQ(4 * c.typicalUs, keysim::ProcessingUs(TimingProfile::Slow, c.record));
  EXPECT_EQ(0, keysim::ProcessingUs(TimingProfile::None, c.record));
}

const std::string k240Bytes(480, 'A');

INSTANTIATE_TEST_SUITE_P(
    Commands, Processing,
    ::testing::Values(
        ProcessingCase{"Select", Record("00A40000023F00", "9000"), 3000},
        ProcessingCase{"SelectUnderSecureMessaging", Record("00A40000023F00", "9000", true), 5000},
        ProcessingCase{"ReadBinaryOf240Bytes", Record("00B00000F0", k240Bytes + "9000"), 2000 + 15 * 240},
        ProcessingCase{"ReadBinaryRefused", Record("00B00000F0", "6A82"), 2000},
        ProcessingCase{"UpdateBinaryOf65BytesTwoPages", Record("00D6000041" + std::string(130, '0'), "9000"),
                       1000 + 2 * 4000},
        ProcessingCase{"GetChallenge", Record("0084000008", "11223344556677889000"), 3000},
        ProcessingCase{"VerifyPin", Record("0020000008" + std::string(16, '0'), "9000"), 30000},
        ProcessingCase{"VerifyPollForTheButton", Record("0020000000", "6C1E"), 2000},
        ProcessingCase{"ChangePin", Record("845E000010" + std::string(32, '0'), "9000"), 45000},
        ProcessingCase{"SessionKeyUnderRsa", Record("80F4010080" + std::string(256, '0'), "9000"), 80000},
        ProcessingCase{"PublicKeyRead", Record("80F4000087", "9000"), 5000},
        ProcessingCase{"KeyPairGeneration", Record("80F6000000", "9000"), 3000000},
        ProcessingCase{"UnknownCommand", Record("00FF000000", "6D00"), 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTiming, RawResetTakesTheWarmResetTime) {
  ExchangeRecord record = Record("0000000000", "3B6A00005A4B4B45592056352E30");
  record.raw = true;
  EXPECT_EQ(10000, keysim::ProcessingUs(TimingProfile::Typical, record));
}

// One frame for the set-up stage, 50 us per 64-byte packet; report ID 0
// does not travel.
TEST(KeyTiming, ReportTransferFollowsTheFullSpeedPackets) {
  EXPECT_EQ(1000 + 8 * 50, keysim::ReportTransferUs(TimingProfile::Typical, 513));
  EXPECT_EQ(1000 + 1 * 50, keysim::ReportTransferUs(TimingProfile::Typical, 65));
  EXPECT_EQ(1000 + 2 * 50, keysim::ReportTransferUs(TimingProfile::Slow, 66));
  EXPECT_EQ(0, keysim::ReportTransferUs(TimingProfile::None, 513));
}

class TimedKey : public ::testing::Test {
 protected:
  TimedKey() : simulated(bench), api(simulated.Api()) {}

  device::DeviceHandle Open(keysim::TransportKind transport, const std::string& timing) {
    id = bench.AddKey(keysim::Profile::Personalised, transport, {{"timing", timing}});
    auto paths = host::Paths(api, device::InterfaceClass::Hid);
    if (paths.empty()) return device::kInvalidDevice;
    return api.open(api.context, paths[0].c_str(), device::CreationDisposition::OpenExisting);
  }

  bool Send(device::DeviceHandle handle, const std::string& hex) {
    std::vector<std::uint8_t> report(513, 0);
    std::vector<std::uint8_t> frame = host::CommandFrame(hex);
    std::memcpy(report.data() + 1, frame.data(), frame.size());
    return api.setFeature(api.context, handle, report.data(), 513);
  }

  // True when the read carried the answer.
  bool Read(device::DeviceHandle handle) {
    std::vector<std::uint8_t> report(513, 0xEE);
    return api.getFeature(api.context, handle, report.data(), 513) && report[1] == 0x52;
  }

  keysim::TimingTotals Totals() {
    keysim::TimingTotals totals;
    bench.WithKey(id, [&](keysim::SimulatedKey& key) { totals = key.timing.Totals(); });
    return totals;
  }

  keysim::ManualClock clock;
  keysim::Bench bench{"timing-test", clock};
  keysim::InProcessDevice simulated;
  device::DeviceApi api;
  std::string id;
};

// SELECT of the master file: 1.4 ms for the command's report, 3 ms in the
// chip; the answer is there from 4.4 ms on.
TEST_F(TimedKey, FeatureReadsAnswerNotReadyUntilTheKeyIsDone) {
  device::DeviceHandle handle = Open(keysim::TransportKind::HidFeature, "typical");
  ASSERT_NE(device::kInvalidDevice, handle);
  ASSERT_TRUE(Send(handle, "00A40000023F00"));
  EXPECT_FALSE(Read(handle));
  clock.Advance(4);
  EXPECT_FALSE(Read(handle));
  clock.Advance(1);
  EXPECT_TRUE(Read(handle));

  const keysim::TimingTotals totals = Totals();
  EXPECT_EQ(1u, totals.exchanges);
  EXPECT_EQ(3000, totals.processingUs);
  EXPECT_EQ(2 * 1400, totals.transferUs);  // the command's report and the answer's
  EXPECT_EQ(3u, totals.reads);
  api.close(api.context, handle);
}

TEST_F(TimedKey, SlowKeyTakesFourTimesAsLong) {
  device::DeviceHandle handle = Open(keysim::TransportKind::HidFeature, "slow");
  ASSERT_TRUE(Send(handle, "00A40000023F00"));
  clock.Advance(13);  // 1.4 + 12 ms
  EXPECT_FALSE(Read(handle));
  clock.Advance(1);
  EXPECT_TRUE(Read(handle));
  EXPECT_EQ(12000, Totals().processingUs);
  api.close(api.context, handle);
}

TEST_F(TimedKey, InstantKeyAnswersTheFirstRead) {
  device::DeviceHandle handle = Open(keysim::TransportKind::HidFeature, "none");
  ASSERT_TRUE(Send(handle, "00A40000023F00"));
  EXPECT_TRUE(Read(handle));
  const keysim::TimingTotals totals = Totals();
  EXPECT_EQ(1u, totals.exchanges);
  EXPECT_EQ(0, totals.processingUs + totals.transferUs);
}

// A report read blocks until the answer is there instead of failing.
TEST_F(TimedKey, ReportReadWaitsForTheAnswer) {
  device::DeviceHandle handle = Open(keysim::TransportKind::HidReport, "typical");
  ASSERT_NE(device::kInvalidDevice, handle);
  host::Result result = host::ReportExchange(api, handle, 513, "0084000008");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ("9000", result.answer.substr(result.answer.size() - 4));
  EXPECT_EQ(3000, Totals().processingUs);
  api.close(api.context, handle);
}

TEST_F(TimedKey, TotalsAddUpOverARunAndClear) {
  device::DeviceHandle handle = Open(keysim::TransportKind::HidFeature, "typical");
  for (const char* command : {"00A40000023F00", "0084000008"}) {
    ASSERT_TRUE(Send(handle, command));
    clock.Advance(10);
    ASSERT_TRUE(Read(handle));
  }
  keysim::TimingTotals totals = Totals();
  EXPECT_EQ(2u, totals.exchanges);
  EXPECT_EQ(3000 + 3000, totals.processingUs);
  EXPECT_EQ(4 * 1400, totals.transferUs);
  bench.WithKey(id, [](keysim::SimulatedKey& key) { key.timing.ClearTotals(); });
  EXPECT_EQ(0u, Totals().exchanges);
  api.close(api.context, handle);
}

TEST(KeyTiming, ProfileNamesRoundTrip) {
  for (TimingProfile profile : {TimingProfile::None, TimingProfile::Typical, TimingProfile::Slow}) {
    TimingProfile parsed = TimingProfile::None;
    ASSERT_TRUE(keysim::TimingProfileFromName(keysim::TimingProfileName(profile), &parsed));
    EXPECT_EQ(profile, parsed);
  }
  TimingProfile unchanged = TimingProfile::Slow;
  EXPECT_FALSE(keysim::TimingProfileFromName("fast", &unchanged));
  EXPECT_EQ(TimingProfile::Slow, unchanged);
}

}  // namespace
