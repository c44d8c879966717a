// InitUsbKey through SignBridge.dll under Wine against keysimd: a key named
// by its serial number is returned to its issued state. What the key holds
// afterwards is read back from the simulator's state and through the key
// layer in this process, as the next exported call would see it; the log
// files are searched for PINs, PIN blocks and key values after every flow.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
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
#include "pinui/confirm/ConfirmWatcher.h"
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
    // A confirmation worker holds the library until its last instruction:
    // the next test must load it afresh, on its own bench.
    for (int i = 0; i < 400 && GetModuleHandleA("SignBridge.dll") != nullptr; ++i) Sleep(25);
    EXPECT_EQ(GetModuleHandleA("SignBridge.dll"), nullptr);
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
  // The key waits for its button once the second PIN is verified and
  // CONFIRM has come.
  bool ConfirmationPending() {
    for (int i = 0; i < 400; ++i) {
      std::vector<keysim::client::KeyLine> keys;
      if (control_.Keys(&keys))
        for (const auto& key : keys)
          if (key.id == key_ && key.confirmationPending) return true;
      Sleep(25);
    }
    return false;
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
    EXPECT_TRUE(ConfirmationPending());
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

// The host's thread gets a quit message while the confirmation is shown:
// the dialog's loop ends, but the result waits for the key, whose OK comes
// after the window has gone; the call reports what the key then did.
TEST_F(InitUsbKey, QuitMessageDuringTheConfirmation) {
  Plug("personalised", {"confirm-repersonalise=1", "confirm-seconds=30"});
  std::atomic<DWORD> callerThread{0};
  unsigned result = 0xFFFFFFFF;
  std::thread caller([&] {
    callerThread = GetCurrentThreadId();
    result = Init(serial_);
  });
  ASSERT_TRUE(ConfirmationPending());
  HWND dialog = nullptr;
  for (int i = 0; i < 400 && dialog == nullptr; ++i) {
    EnumThreadWindows(
        callerThread,
        [](HWND window, LPARAM found) {
          char kind[16] = {};
          GetClassNameA(window, kind, sizeof kind);
          if (std::string(kind) != "#32770") return TRUE;
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) Sleep(25);
  }
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(PostThreadMessageA(callerThread, WM_QUIT, 0, 0));
  for (int i = 0; i < 400 && IsWindow(dialog); ++i) Sleep(25);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(control_.PressOk(key_));
  caller.join();
  EXPECT_EQ(result, 0u);
  std::string tokenFile;
  for (const auto& file : State().files)
    if (file.depth == 2 && file.fid == 3) tokenFile = file.content;
  EXPECT_EQ(tokenFile.substr(0, 20), TextHex("QJBANK Key"));
}

// SignBridge's import of PostMessageA, replaced for one test: the post that
// ends dialog 502 goes through, then its thread is held until the test lets
// it return into SignBridge.
using PostMessageFn = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
PostMessageFn realPostMessage = nullptr;
HANDLE endPosted = nullptr;
HANDLE mayReturn = nullptr;
HANDLE endPoster = nullptr;

BOOL WINAPI HeldPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const BOOL posted = realPostMessage(window, message, wParam, lParam);
  if (message == pinui::kConfirmEndMessage) {
    endPoster = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
    SetEvent(endPosted);
    WaitForSingleObject(mayReturn, INFINITE);
  }
  return posted;
}

// Points every import slot of the module that holds `target` at `replacement`.
bool ReplaceImport(HMODULE module, void* target, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool replaced = false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
         slot->u1.Function != 0; ++slot) {
      if (reinterpret_cast<void*>(slot->u1.Function) != target) continue;
      DWORD protection = 0;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      replaced = true;
    }
  }
  return replaced;
}

// A host that unloads SignBridge as soon as the export that showed dialog
// 502 has returned. The worker, held just after it ended the dialog, has
// SignBridge code left to run: the module stays mapped until the worker has
// gone, and not after.
TEST_F(InitUsbKey, HostUnloadsRightAfterTheCall) {
  Plug("personalised", {"confirm-repersonalise=1", "confirm-seconds=30"});
  realPostMessage = reinterpret_cast<PostMessageFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "PostMessageA")));
  ASSERT_NE(realPostMessage, nullptr);
  ASSERT_TRUE(ReplaceImport(library_.module, reinterpret_cast<void*>(realPostMessage),
                            reinterpret_cast<void*>(&HeldPostMessage)));
  endPosted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  mayReturn = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  unsigned result = 0xFFFFFFFF;
  std::thread caller([&] { result = Init(serial_); });
  EXPECT_TRUE(ConfirmationPending());
  EXPECT_TRUE(control_.PressOk(key_));
  caller.join();
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(WaitForSingleObject(endPosted, 0), WAIT_OBJECT_0) << "no worker ended the dialog";

  library_.Unload();
  // Left held otherwise: returning into an unmapped module would take the
  // test program down with it.
  ASSERT_NE(GetModuleHandleA("SignBridge.dll"), nullptr)
      << "SignBridge unmapped while its confirmation worker still runs in it";
  SetEvent(mayReturn);
  ASSERT_EQ(WaitForSingleObject(endPoster, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeThread(endPoster, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(GetModuleHandleA("SignBridge.dll"), nullptr) << "the worker kept its reference";
  CloseHandle(endPoster);
  CloseHandle(endPosted);
  CloseHandle(mayReturn);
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
