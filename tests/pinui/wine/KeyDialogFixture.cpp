#include "KeyDialogFixture.h"

#include <cstdio>
#include <cstdlib>

#include "UiThreadDialog.h"
#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"
#include "pinui/text/UiText.h"

namespace pinui_test {

keysim::client::ControlClient KeyDialogTest::control;

ModalCall::ModalCall(std::function<INT_PTR()> call) : call_(std::move(call)) {
  thread_ = CreateThread(nullptr, 0, &ModalCall::Run, this, 0, &threadId_);
}

ModalCall::~ModalCall() {
  if (thread_ == nullptr) return;
  // A dialog left open by a failed test: close every window of the thread.
  for (int round = 0; round < 50 && !Wait(200); ++round)
    for (HWND window : ThreadWindows(threadId_)) PostMessageA(window, WM_CLOSE, 0, 0);
  CloseHandle(thread_);
}

DWORD WINAPI ModalCall::Run(void* self) {
  auto* me = static_cast<ModalCall*>(self);
  me->result_ = me->call_();
  return 0;
}

bool ModalCall::Wait(DWORD timeoutMs) {
  return thread_ != nullptr && WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
}

namespace {
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}
}  // namespace

std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::vector<HWND> windows;
  EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND WaitForThreadWindow(DWORD threadId, const std::string& title, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : ThreadWindows(threadId))
          if (WindowText(window) == title) {
            found = window;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

std::string UiText(int id) {
  char text[1024] = {};
  pinui::LoadUiText(id, text, sizeof text);
  return text;
}

std::string UiTextWith(int id, int arg) {
  char text[1100] = {};
  std::snprintf(text, sizeof text, UiText(id).c_str(), arg);
  return text;
}

std::string UiTextWith(int id, int arg0, int arg1) {
  char text[1100] = {};
  std::snprintf(text, sizeof text, UiText(id).c_str(), arg0, arg1);
  return text;
}

void KeyDialogTest::SetUpTestSuite() {
  static bool ready = false;
  if (ready) return;
  std::uint16_t port = 0;
  ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
  // One bench of keys for the program, chosen before the device connects.
  ASSERT_EQ(0, _putenv_s("KEYSIM_BENCH", "pinui-dialogs"));
  ASSERT_EQ(0, _putenv_s("KEYSIM_SLEEP_SCALE", "0"));
  ASSERT_TRUE(control.Connect(port, "pinui-dialogs"));
  static keydevice::MSP msp(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();
  ready = true;
}

void KeyDialogTest::SetUp() { ASSERT_TRUE(control.Reset()) << control.LastMessage(); }

void KeyDialogTest::TearDown() { keydevice::DisconnectKey(); }

void KeyDialogTest::PlugKey(const std::string& profile, const std::vector<std::string>& options) {
  ASSERT_TRUE(control.AddKey(profile, "hid", options, &keyId)) << control.LastMessage();
  ASSERT_EQ(1u, keydevice::ConnectKey());
  ASSERT_NE(nullptr, keydevice::CurrentKeySession());
}

keydevice::KeySession* KeyDialogTest::session() const { return keydevice::CurrentKeySession(); }

bool KeyDialogTest::PinVerifiedOnKey() {
  keydevice::KeyLockHandle lock = keydevice::LockKey(session(), 10000);
  unsigned char info[2] = {};
  std::uint32_t length = sizeof info;
  const std::uint32_t sw = keydevice::GetPinInfo(session(), 0, info, &length);
  keydevice::UnlockKey(lock);
  return sw == 0 && length == 2 && (info[1] & 0x01) != 0;
}

std::uint32_t KeyDialogTest::VerifyOnKey(const std::string& pin) {
  return keydevice::VerifyPin(session(), 1, 0, reinterpret_cast<const unsigned char*>(pin.data()),
                              pin.size());
}

}  // namespace pinui_test
