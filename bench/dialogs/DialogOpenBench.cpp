// How long a PIN dialog takes to appear: from the modal call to the
// dialog's first paint, under Wine, for the verify, change, on-key
// confirmation, quick-login and key-check dialogs. The change dialog asks a
// key of keysimd for its PIN state as it opens (KEYSIM_PORT_FILE); the
// quick-login dialog reads a settings file beside a stand-in module; the
// key check starts its worker on the same key. Prints "bench NAME VALUE ms",
// medians of the rounds; each round's figures go to stderr.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/client/KeysimClient.h"
#include "pinui/change/ChangePinDialog.h"
#include "pinui/confirm/KeyConfirmRequest.h"
#include "pinui/manage/KeyCheckDialog.h"
#include "pinui/manage/QuickLoginDialog.h"
#include "pinui/text/UiModule.h"
#include "pinui/verify/VerifyPinDialog.h"

namespace {

constexpr int kRounds = 9;

LARGE_INTEGER started{};
double openedMs = -1;
HHOOK paintHook = nullptr;

double MsSince(const LARGE_INTEGER& from) {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

bool IsDialogWindow(HWND window) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  return std::string(name) == "#32770" && GetAncestor(window, GA_ROOT) == window;
}

// The first WM_PAINT a dialog of this thread takes from its queue; the
// dialog is then asked to close (the confirmation dialog ignores that and
// ends through its step).
LRESULT CALLBACK WatchPaint(int code, WPARAM wParam, LPARAM lParam) {
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_PAINT && openedMs < 0 &&
      IsDialogWindow(message->hwnd)) {
    openedMs = MsSince(started);
    PostMessageA(message->hwnd, WM_CLOSE, 0, 0);
  }
  return CallNextHookEx(paintHook, code, wParam, lParam);
}

// Kind 1's step: waiting until the dialog has painted, then done.
std::uint32_t StepUntilPainted(keydevice::KeySession*, bool) {
  return openedMs < 0 ? 0x6C1E : 1;
}

// The quick-login dialog's CSP module: this program stands in for it.
unsigned ThisProgramAsImage(char* imagePath) {
  return GetModuleFileNameA(nullptr, imagePath, MAX_PATH) == 0 ? 1 : 0;
}

unsigned CertificatesFine() { return 0; }
bool ProtocolsFine() { return true; }
void NothingToFix() {}

template <typename Open>
double Median(const char* name, Open open) {
  std::vector<double> rounds;
  for (int i = 0; i < kRounds; ++i) {
    openedMs = -1;
    QueryPerformanceCounter(&started);
    open();
    std::fprintf(stderr, "%s round %d: %.2f ms\n", name, i, openedMs);
    if (openedMs >= 0) rounds.push_back(openedMs);
  }
  if (rounds.empty()) return -1;
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  pinui::SetUiModule(GetModuleHandleA(nullptr));
  paintHook = SetWindowsHookExA(WH_GETMESSAGE, WatchPaint, nullptr, GetCurrentThreadId());
  if (paintHook == nullptr) return 1;

  keydevice::MSP msp(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();
  std::uint16_t port = 0;
  keysim::client::ControlClient control;
  std::string keyId;
  if (!keysim::client::PortFromEnvironment(&port) || !control.Connect(port) || !control.Reset() ||
      !control.AddKey("personalised", "hid", {}, &keyId) || keydevice::ConnectKey() == 0) {
    std::fprintf(stderr, "no key of keysimd\n");
    return 1;
  }
  keydevice::KeySession* current = keydevice::CurrentKeySession();

  const double verify = Median("verify", [&] { pinui::ShowVerifyPinDialog(nullptr, &current); });
  const double change = Median("change", [&] { pinui::ShowChangePinDialog(nullptr, &current); });
  const double confirm = Median("confirm", [&] {
    pinui::KeyConfirmRequest request;
    request.session = current;
    request.kind = pinui::ConfirmKind::kInitialise;
    request.repersonalise = StepUntilPainted;
    pinui::ShowKeyConfirmDialog(nullptr, &request);
  });
  const double quickLogin =
      Median("quick_login", [&] { pinui::ShowQuickLoginDialog(nullptr, ThisProgramAsImage); });
  const pinui::KeyCheckSteps steps{CertificatesFine, ProtocolsFine, NothingToFix};
  const double keyCheck = Median("key_check", [&] {
    unsigned status = 0;
    pinui::ShowKeyCheckDialog(nullptr, steps, &status);
  });
  keydevice::DisconnectKey();
  UnhookWindowsHookEx(paintHook);
  std::printf("bench dialog_open_ms %.1f ms\n", verify);
  std::printf("bench dialog_open_ms_change %.1f ms\n", change);
  std::printf("bench dialog_open_ms_confirm %.1f ms\n", confirm);
  std::printf("bench dialog_open_ms_quick_login %.1f ms\n", quickLogin);
  std::printf("bench dialog_open_ms_key_check %.1f ms\n", keyCheck);
  return verify < 0 || change < 0 || confirm < 0 || quickLogin < 0 || keyCheck < 0 ? 1 : 0;
}
