// InitUsbKey through SignBridge.dll under Wine against keysimd: a key named
// by its serial number is returned to its issued state. What the key holds
// afterwards is read back from the simulator's state and through the key
// layer in this process, as the next exported call would see it; the log
// files are searched for PINs, PIN blocks and key values after every flow.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SignBridgeLibrary.h"
#include "UmLog.h"
#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/crypto/PinBlock.h"
#include "keydevice/personalise/PersonalisationValues.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/card/KeyValues.h"
#include "keysim/client/KeysimClient.h"
#include "keysim/device/SimulatedDeviceApi.h"
#include "pinui/change/PinChangedMark.h"
#include "tests/keydevice_personalise/PersonalisedState.h"

namespace {

namespace values = keydevice::personalise;
using personalised_state::BytesHex;
using personalised_state::CardState;

constexpr char kTspLog[] = "C:\\zklogfile\\TSPLogFile.txt";
constexpr unsigned kNoUsableKey = 1011;
constexpr unsigned kInitialisationFailed = 5021;

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A PIN as text: not merely a run of digits inside a longer hex text.
bool ContainsAsWord(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && IsHexDigit(text[at - 1]);
    const bool after = at + word.size() < text.size() && IsHexDigit(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

std::string TextHex(const std::string& text) { return personalised_state::TextHex(text); }

std::string MacPinBlock(const std::string& pin) {
  char block[17] = {};
  int length = 0;
  keydevice::PinBlock(reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), block,
                      &length);
  return block;
}

class InitUsbKey : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint16_t port = 0;
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
    std::string bench =
        std::string("init.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    bench = bench.substr(0, 64);
    ASSERT_TRUE(control_.Connect(port, bench));
    ASSERT_TRUE(control_.Reset());
    // The CRT's copy is what the simulated device reads in this process.
    ASSERT_EQ(_putenv(("KEYSIM_BENCH=" + bench).c_str()), 0);
    ASSERT_EQ(_putenv("KEYSIM_SLEEP_SCALE=0"), 0);
    umlog::SwitchOn();
    ASSERT_TRUE(library_.Load());
  }
  void TearDown() override {
    library_.Unload();
    keydevice::DisconnectKey();
    keydevice::InstallProcessMsp(nullptr);
    msp_.reset();
    umlog::SwitchOff();
  }

  void Plug(const std::string& profile, std::vector<std::string> options) {
    options.push_back("serial=" + serial_);
    ASSERT_TRUE(control_.AddKey(profile, "hid", options, &key_)) << control_.LastMessage();
  }
  void Configure(const std::string& name, const std::string& value) {
    ASSERT_TRUE(control_.Configure(key_, name, value)) << control_.LastMessage();
  }
  unsigned Init(const std::string& serial) { return library_.InitUsbKey(serial.c_str()); }

  CardState State() {
    std::string reply;
    std::vector<std::string> lines;
    EXPECT_TRUE(control_.Command("STATE " + key_, &reply, &lines)) << control_.LastMessage();
    CardState state;
    std::string error;
    EXPECT_TRUE(personalised_state::ParseStateLines(lines, &state, &error)) << error;
    return state;
  }
  std::vector<std::string> Commands() {
    std::vector<keysim::client::TraceLine> trace;
    EXPECT_TRUE(control_.Trace(&trace));
    std::vector<std::string> commands;
    for (const auto& line : trace) commands.push_back(line.command);
    return commands;
  }
  bool Sent(const std::string& prefix) {
    for (const std::string& command : Commands())
      if (command.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The key as the next exported call sees it: opened by the key layer of
  // this process over the simulated device.
  keydevice::KeySession* Connect() {
    if (!msp_) {
      msp_.emplace(simulated_.Api());
      keydevice::InstallProcessMsp(&*msp_);
      SetDefaultAllowedLabels();
    }
    if (keydevice::ConnectKey() == 0) return nullptr;
    return keydevice::CurrentKeySession();
  }

  // Nothing secret in either log file.
  void ExpectLogsHideSecrets() {
    const std::string logs = Upper(FileText(kTspLog) + FileText(umlog::kFile));
    ASSERT_NE(logs.find("MSP::XSENDAPDU"), std::string::npos) << "no exchanges logged";
    // The profiles' own user PIN too: a re-personalisation reads its
    // verification value from the key.
    for (const std::string pin : {values::kInitialPin, values::kDefaultUserPin, values::kSecondPin,
                                  keysim::values::kChangedUserPin}) {
      EXPECT_FALSE(ContainsAsWord(logs, Upper(pin))) << pin;
      EXPECT_EQ(logs.find(TextHex(pin)), std::string::npos) << pin;
      const std::string mac = MacPinBlock(pin);
      EXPECT_EQ(logs.find(mac), std::string::npos) << pin;
      EXPECT_EQ(logs.find(TextHex(mac.substr(0, 8))), std::string::npos) << pin;
    }
    const std::string secrets[] = {BytesHex(values::kMasterFileKey),
                                   BytesHex(values::kApplicationMainKey),
                                   BytesHex(values::kApplicationKey),
                                   BytesHex(values::kReloadKey),
                                   BytesHex(values::kBlankKey8),
                                   BytesHex(values::kBlankKey16),
                                   BytesHex(values::kTransportValue),
                                   BytesHex(values::kUserPinVerificationValue),
                                   BytesHex(values::kSecondPinVerificationValue)};
    for (const std::string& secret : secrets)
      EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }

  keysim::client::ControlClient control_;
  SignBridgeLibrary library_;
  device::SimulatedDevice simulated_;
  std::optional<keydevice::MSP> msp_;
  std::string key_;
  std::string serial_ = "ZKQJ24InitA0017";
};

// An older chip, personalised again from scratch: the key holds the
// tables' files and keys, opens as the bank's key under the token label,
// takes the initial PIN and is in set-PIN mode.
TEST_F(InitUsbKey, OlderChipPersonalisedEndToEnd) {
  Plug("older-chip", {});
  ASSERT_EQ(Init(serial_), 0u);

  keydevice::KeySession* session = Connect();
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->identity.tokenLabel, "Cobaltrix Key 1.2");
  EXPECT_STREQ(session->identity.issuerLabel, "QJBANK");
  const std::string chipSerial = std::string(session->identity.chipSerialHex).substr(0, 16);
  EXPECT_EQ(personalised_state::Differences(
                personalised_state::FullyPersonalised(chipSerial, "F000", ""), State()),
            "");
  // The key named the Le of its identity item; it was asked again with it.
  std::vector<keysim::client::TraceLine> trace;
  ASSERT_TRUE(control_.Trace(&trace));
  std::size_t shortRead = 0;
  while (shortRead < trace.size() && trace[shortRead].command != "803200001E") ++shortRead;
  ASSERT_LT(shortRead + 1, trace.size());
  const unsigned named = trace[shortRead].Status();
  ASSERT_EQ(named & 0xFF00, 0x6C00u);
  char resent[11];
  std::snprintf(resent, sizeof resent, "80320000%02X", named & 0xFF);
  EXPECT_EQ(trace[shortRead + 1].command, resent);

  // The PIN dialogs would open in set-PIN mode (the PIN-changed mark of
  // file 0006 is clear), and the key takes the initial PIN.
  EXPECT_FALSE(pinui::IsPinChanged(session, session->identity.chipVersion));
  EXPECT_EQ(keydevice::VerifyPin(session, 1, 0,
                                 reinterpret_cast<const unsigned char*>(values::kInitialPin), 8),
            0u);
  ExpectLogsHideSecrets();
}

TEST_F(InitUsbKey, SmallerApplicationWhenF000IsRefused) {
  Plug("older-chip", {"max-df-size=0x7800"});
  ASSERT_EQ(Init(serial_), 0u);
  keydevice::KeySession* session = Connect();
  ASSERT_NE(session, nullptr);
  const std::string chipSerial = std::string(session->identity.chipSerialHex).substr(0, 16);
  EXPECT_EQ(personalised_state::Differences(
                personalised_state::FullyPersonalised(chipSerial, "7800", ""), State()),
            "");
  ExpectLogsHideSecrets();
}

// Refusals that leave the key as it was: another serial number (letter case
// included), a master-file key the key does not accept.
TEST_F(InitUsbKey, KeyLeftUntouched) {
  struct Case {
    const char* name;
    std::string serial;
    std::vector<std::string> options;
    unsigned result;
  };
  const Case cases[] = {
      {"case differs", "ZKQJ24INITA0017", {}, kNoUsableKey},
      {"other serial", "ZKQJ24InitA0018", {}, kNoUsableKey},
      {"master-file key refused",
       serial_,
       {"master-key=" + std::string(32, 'C')},
       kInitialisationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(control_.Reset());
    Plug("older-chip", c.options);
    const CardState before = State();
    ASSERT_TRUE(control_.ClearTrace());
    EXPECT_EQ(Init(c.serial), c.result);
    EXPECT_EQ(personalised_state::Differences(before, State()), "");
    EXPECT_FALSE(Sent("800E"));
    EXPECT_EQ(Sent("0082"), c.result == kInitialisationFailed);
  }
  ExpectLogsHideSecrets();
}

// A step refused part-way ends the script there: 5021, the key partly
// personalised, and the export log names the step.
TEST_F(InitUsbKey, FailingStepEndsTheScript) {
  Plug("older-chip", {});
  Configure("answer", "80E002000B00000300A0,6A84");
  EXPECT_EQ(Init(serial_), kInitialisationFailed);
  EXPECT_TRUE(Sent("80E002000B0000020474"));
  EXPECT_FALSE(Sent("80E002000B0000040004"));
  EXPECT_FALSE(Sent("00D683"));
  EXPECT_NE(FileText(umlog::kFile).find("FullPersonalise failed at CREATE FILE 0003, nRet=6a84"),
            std::string::npos)
      << FileText(umlog::kFile);
  ExpectLogsHideSecrets();
}

// A newer chip whose key does not wait for its button: the second PIN, then
// the data files rewritten; the token label is the re-personalisation's.
TEST_F(InitUsbKey, NewerChipRepersonalised) {
  Plug("personalised", {"confirm-repersonalise=0"});
  ASSERT_EQ(Init(serial_), 0u);
  keydevice::KeySession* session = Connect();
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->identity.tokenLabel, "QJBANK Key");
  EXPECT_FALSE(Sent("800E"));
  ExpectLogsHideSecrets();
}

// A newer chip that waits for OK: InitUsbKey shows the on-key confirmation
// on its thread while the key's buttons are pressed here.
TEST_F(InitUsbKey, NewerChipWaitsForTheButton) {
  enum class Press { Ok, Cancel, None };
  struct Case {
    const char* name;
    Press press;
    const char* refused;  // a step after the confirmation the key refuses
    unsigned result;
    const char* logLine;  // what support reads in the export log
  };
  const Case cases[] = {
      {"OK", Press::Ok, nullptr, 0, nullptr},
      {"C", Press::Cancel, nullptr, kInitialisationFailed,
       "Repersonalise failed at CONFIRM, nRet=6985"},
      {"time-out", Press::None, nullptr, kInitialisationFailed,
       "Repersonalise failed at CONFIRM, nRet=9302"},
      // The dialog ends with 121 when the files cannot be written.
      {"OK, then a file refused", Press::Ok, "80E002000B00000300A0,6A84", kInitialisationFailed,
       "InitialiseKey failed at the confirmation on the key, nRet=79"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(control_.Reset());
    Plug("personalised", {"confirm-repersonalise=1", "confirm-seconds=3"});
    if (c.refused) Configure("answer", c.refused);
    const CardState before = State();
    unsigned result = 0xFFFFFFFF;
    std::thread caller([&] { result = Init(serial_); });
    // The key waits once the second PIN is verified and CONFIRM has come.
    bool pending = false;
    for (int i = 0; i < 400 && !pending; ++i) {
      std::vector<keysim::client::KeyLine> keys;
      if (control_.Keys(&keys))
        for (const auto& key : keys)
          pending = pending || (key.id == key_ && key.confirmationPending);
      if (!pending) Sleep(25);
    }
    EXPECT_TRUE(pending);
    if (c.press == Press::Ok) EXPECT_TRUE(control_.PressOk(key_));
    if (c.press == Press::Cancel) EXPECT_TRUE(control_.PressCancel(key_));
    if (c.press == Press::None) EXPECT_TRUE(control_.Advance(key_, 4000));
    caller.join();
    EXPECT_EQ(result, c.result);
    std::string tokenFile;
    for (const auto& file : State().files)
      if (file.depth == 2 && file.fid == 3) tokenFile = file.content;
    if (c.result == 0)
      EXPECT_EQ(tokenFile.substr(0, 20), TextHex("QJBANK Key"));
    else if (!c.refused)
      EXPECT_EQ(personalised_state::Differences(before, State()), "");
    if (c.logLine)
      EXPECT_NE(FileText(umlog::kFile).find(c.logLine), std::string::npos)
          << FileText(umlog::kFile);
  }
  ExpectLogsHideSecrets();
}

TEST_F(InitUsbKey, RefusedSecondPin) {
  Plug("personalised", {"second-pin=654321"});
  const CardState before = State();
  EXPECT_EQ(Init(serial_), kInitialisationFailed);
  EXPECT_FALSE(Sent("80EE"));
  EXPECT_EQ(personalised_state::Differences(before, State()), "");
  EXPECT_NE(
      FileText(umlog::kFile).find("InitialiseKey failed at VERIFY of the second PIN, nRet=63c5"),
      std::string::npos)
      << FileText(umlog::kFile);
  ExpectLogsHideSecrets();
}

}  // namespace
