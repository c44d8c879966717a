// The key layer under Wine against keysimd's keys with a real key's timing:
// opening, PIN verification and PIN change with confirmation on the key work
// with typical and slow keys, polling the answers instead of waiting a fixed
// time; a key whose answer never becomes ready fails only after the full
// waiting time, run here on a shortened clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/MSP.h"
#include "keysim/device/SimulatedDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/card/KeyValues.h"
#include "keysim/client/KeysimClient.h"

namespace session_wine {
namespace {

using keysim::client::ControlClient;
using keysim::client::KeyTimeLine;

std::string BenchForThisTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("timing.") + info->test_suite_name() + "." + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '-';
  return name.substr(0, 64);
}

// The transport's waits as asked for, before they reach the simulated
// device, which divides them by kShortening.
struct WaitRecorder {
  device::DeviceApi inner{};
  std::uint64_t askedMs = 0;
  std::uint32_t shortening = 1;
};
WaitRecorder* recorder = nullptr;

class TimedKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
    bench = BenchForThisTest();
    ASSERT_EQ(0, _putenv_s("KEYSIM_BENCH", bench.c_str()));
    ASSERT_EQ(0, _putenv_s("KEYSIM_SLEEP_SCALE", "1"));
    ASSERT_TRUE(control.Connect(port, bench));
    ASSERT_TRUE(control.Reset());
    SetDefaultAllowedLabels();
  }

  void TearDown() override {
    if (session) keydevice::CloseKeySession(session);
    keydevice::InstallProcessMsp(nullptr);
    msp.reset();
    recorder = nullptr;
  }

  // Adds the key and builds the process's MSP over the simulated device,
  // every wait going through the recorder.
  void Plug(const std::vector<std::string>& options, std::uint32_t shortening = 1) {
    ASSERT_TRUE(control.AddKey("personalised", "hid", options, &keyId)) << control.LastMessage();
    waits.inner = simulated.Api();
    waits.shortening = shortening;
    recorder = &waits;
    device::DeviceApi api = waits.inner;
    api.sleepMs = [](void*, std::uint32_t ms) {
      recorder->askedMs += ms;
      recorder->inner.sleepMs(recorder->inner.context, ms / recorder->shortening);
    };
    msp.emplace(api);
    keydevice::InstallProcessMsp(&*msp);
  }

  std::uint32_t Open() {
    char names[4096];
    std::uint32_t count = 0;
    keydevice::ListKeys(names, sizeof names, &count);
    if (count != 1) return 0xFFFFFFFF;
    return keydevice::OpenKeySession(names, &session);
  }

  std::uint32_t Verify(const std::string& pin) {
    return keydevice::VerifyPin(session, 1, 0, reinterpret_cast<const unsigned char*>(pin.data()), pin.size());
  }

  KeyTimeLine KeyTime() {
    KeyTimeLine time;
    EXPECT_TRUE(control.KeyTime(keyId, &time)) << control.LastMessage();
    return time;
  }

  std::uint16_t port = 0;
  std::string bench;
  std::string keyId;
  ControlClient control;
  device::SimulatedDevice simulated;
  WaitRecorder waits;
  std::optional<keydevice::MSP> msp;
  keydevice::KeySession* session = nullptr;
};

class TimedProfile : public TimedKey, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Timing() const { return std::string("timing=") + GetParam(); }
};

// The opening's exchanges all took the key's time.
TEST_P(TimedProfile, KeyOpens) {
  Plug({Timing()});
  ASSERT_EQ(0u, Open());
  const KeyTimeLine time = KeyTime();
  EXPECT_EQ(GetParam(), time.profile);
  EXPECT_GT(time.exchanges, 10u);
  EXPECT_GE(time.reads, time.exchanges);
  EXPECT_GE(time.processingUs, time.exchanges * 2000u);
}

TEST_P(TimedProfile, PinVerifies) {
  Plug({Timing()});
  ASSERT_EQ(0u, Open());
  EXPECT_EQ(0u, Verify(keysim::values::kChangedUserPin));
  EXPECT_EQ(0x63C5u, Verify("000000"));
  EXPECT_EQ(0u, Verify(keysim::values::kChangedUserPin));
}

TEST_P(TimedProfile, PinVerifiesAfterTheKeysButton) {
  Plug({Timing(), "confirm-verify=1"});
  ASSERT_EQ(0u, Open());
  ASSERT_EQ(0x6C00u, Verify(keysim::values::kChangedUserPin) & 0xFF00u);
  ASSERT_EQ(0x6C00u, keydevice::ConfirmVerify(session, 1, 0) & 0xFF00u);
  ASSERT_TRUE(control.PressOk(keyId)) << control.LastMessage();
  EXPECT_EQ(0u, keydevice::ConfirmVerify(session, 1, 0));
}

TEST_P(TimedProfile, PinChangesAfterTheKeysButton) {
  Plug({Timing(), "confirm-change=1"});
  ASSERT_EQ(0u, Open());
  const std::string oldPin = keysim::values::kChangedUserPin;
  const std::string newPin = "135790";
  ASSERT_EQ(0x6C00u, keydevice::ChangePin(session, 1, 0, reinterpret_cast<const unsigned char*>(oldPin.data()),
                                          oldPin.size(), reinterpret_cast<const unsigned char*>(newPin.data()),
                                          newPin.size()) &
                         0xFF00u);
  ASSERT_TRUE(control.PressOk(keyId)) << control.LastMessage();
  EXPECT_EQ(0u, keydevice::ConfirmChangePin(session, 1, 0));
  EXPECT_EQ(0u, Verify(newPin));
  EXPECT_EQ(0x63C5u, Verify(oldPin));
}

INSTANTIATE_TEST_SUITE_P(Profiles, TimedProfile, ::testing::Values("typical", "slow"),
                         [](const auto& info) { return std::string(info.param); });

// The key opens, then stops answering: the exchange polls for the whole
// waiting time (at least 200 waits of 100 ms, asked of a clock running
// 100 times faster) and fails; the key was read 224 times, the last read
// coming after the full time.
TEST_F(TimedKey, AnswerThatNeverBecomesReadyFailsAfterTheFullWaitingTime) {
  Plug({"timing=typical"}, 100);
  ASSERT_EQ(0u, Open());
  ASSERT_TRUE(control.Configure(keyId, "not-ready", "1000"));
  ASSERT_TRUE(control.ClearKeyTime(keyId));
  waits.askedMs = 0;

  char reply[keydevice::kReplyTextCapacity];
  std::uint32_t sw = 0;
  EXPECT_LT(keydevice::SendApdu(session, "0084000008", reply, &sw), 0);
  EXPECT_EQ(20057u, waits.askedMs);
  const KeyTimeLine time = KeyTime();
  EXPECT_EQ(1u, time.exchanges);
  EXPECT_EQ(224u, time.reads);

  // The key answers again once it is ready.
  ASSERT_TRUE(control.Configure(keyId, "not-ready", "0"));
  EXPECT_GE(keydevice::SendApdu(session, "0084000008", reply, &sw), 0);
  EXPECT_EQ(0x9000u, sw);
}

}  // namespace
}  // namespace session_wine
