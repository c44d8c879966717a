#include "pinui/manage/KeyCheckDialog.h"

#include <commctrl.h>

#include <atomic>
#include <cstring>

#include "common/Log.h"
#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"
#include "pinui/change/PinChangedMark.h"
#include "pinui/look/DialogLook.h"
#include "pinui/look/ImageButton.h"
#include "pinui/manage/ManageChangePin.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

constexpr UINT kProgressMessage = WM_APP + 41;  // wParam: the position
constexpr UINT kCheckDoneMessage = WM_APP + 42;
constexpr int kClosed = 0;
constexpr int kRepairChosen = 1;
// A serial number as DriverInfo 4 reads it: room for 17 bytes.
constexpr std::size_t kSerialRoom = 17;
constexpr unsigned kSerialEmpty = 1;
constexpr unsigned kWorkerDidNotStart = 1;
// How long the dialog's caller waits for a worker still at its key when
// the dialog closes; a worker waiting longer for the key lock ends on its
// own, with the module kept mapped.
constexpr DWORD kWorkerGraceMs = 2000;
constexpr std::size_t kStatusTextCapacity = 512;

std::atomic<unsigned> lastCheckStatus{0};
std::atomic<unsigned> latestCheck{0};

// What a dialog and its worker share. Whichever lets go last frees it, so a
// worker that outlives its dialog still has it.
struct KeyCheckRun {
  std::atomic<int> holders{2};
  std::atomic<HWND> dialog{nullptr};  // null once the dialog has gone
  std::atomic<unsigned> status{0};
  std::atomic<bool> done{false};
  unsigned generation = 0;
  KeyCheckSteps steps{};
  HMODULE pinnedModule = nullptr;
};

void LetGo(KeyCheckRun* run) {
  if (run->holders.fetch_sub(1) == 1) delete run;
}

// The process-wide status follows the newest check only: a worker of a
// closed dialog that ends late does not overwrite a later check's status.
void SetStatus(KeyCheckRun* run, unsigned status) {
  run->status = status;
  if (latestCheck == run->generation) lastCheckStatus = status;
}

// Posted, never sent: a worker never waits for the dialog's thread, and a
// message to a dialog that has gone comes to nothing.
void Tell(KeyCheckRun* run, UINT message, WPARAM wParam) {
  if (HWND dialog = run->dialog) PostMessageA(dialog, message, wParam, 0);
}

unsigned SerialStatus(const keydevice::KeySession* session) {
  const std::size_t length = strnlen(session->identity.serialNumber, keydevice::kIdentityTextSize);
  if (length > kSerialRoom) return result::kInvalidArgument;
  return length == 0 ? kSerialEmpty : result::kSuccess;
}

unsigned InitialPinStatus(keydevice::KeySession* session) {
  keydevice::KeyIdentity identity;
  if (keydevice::GetKeyIdentity(session, &identity) != 0) return result::kIdentityUnreadable;
  return IsPinChanged(session, identity.chipVersion) ? result::kSuccess : result::kIdentityUnreadable;
}

// The check's steps on the worker's own session; the bar goes back from 80
// to 20 as the check of the PIN state gives way to the certificates.
unsigned RunChecks(KeyCheckRun* run, keydevice::KeySession** session) {
  SetStatus(run, result::kSuccess);
  Tell(run, kProgressMessage, 0);
  if (keydevice::OpenFirstAcceptedKey(session) == 0) return result::kNoUsableKey;
  unsigned code = SerialStatus(*session);
  if (code != result::kSuccess) return code;

  Tell(run, kProgressMessage, 80);
  code = InitialPinStatus(*session);
  if (code != result::kSuccess) {
    // A check whose dialog has gone opens no PIN dialog of its own.
    if (run->dialog == nullptr) return code;
    return ChangePinOnSession(session);
  }

  Tell(run, kProgressMessage, 20);
  code = run->steps.judgeKeyCertificates();
  if (code != result::kSuccess) return code;

  Tell(run, kProgressMessage, 60);
  if (!run->steps.secureProtocolsAcceptable()) return kCheckStatusSecureProtocols;
  Tell(run, kProgressMessage, 100);
  return result::kSuccess;
}

DWORD WINAPI KeyCheckWorker(void* parameter) {
  auto* run = static_cast<KeyCheckRun*>(parameter);
  const HMODULE pinned = run->pinnedModule;
  keydevice::KeySession* session = nullptr;
  const unsigned status = RunChecks(run, &session);
  SetStatus(run, status);
  run->done = true;
  Tell(run, kCheckDoneMessage, 0);
  keydevice::CloseKeySession(session);
  WriteLog(zklog::kLevelExport, "KeyCheckWorker nRet=%x", status);
  LetGo(run);
  // Our code runs until the thread is gone: the module stays mapped so long.
  FreeLibraryAndExitThread(pinned, 0);
  return 0;
}

struct KeyCheckState {
  KeyCheckSteps steps{};
  DialogLook look;
  KeyCheckRun* run = nullptr;
  HANDLE worker = nullptr;
};

void StartWorker(HWND dialog, KeyCheckState* state) {
  auto* run = new KeyCheckRun;
  run->steps = state->steps;
  run->dialog = dialog;
  run->generation = ++latestCheck;
  state->run = run;
  HMODULE pinned = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&KeyCheckWorker),
                         &pinned)) {
    run->pinnedModule = pinned;
    state->worker = CreateThread(nullptr, 0, KeyCheckWorker, run, 0, nullptr);
    if (state->worker != nullptr) return;
    FreeLibrary(pinned);
  }
  run->holders = 1;
  SetStatus(run, kWorkerDidNotStart);
  run->done = true;
  Tell(run, kCheckDoneMessage, 0);
}

void Init(HWND dialog, KeyCheckState* state) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  char status[kStatusTextCapacity] = {};
  LoadUiText(text::kKeyCheckRunning, status, sizeof status);
  SetDlgItemTextA(dialog, IDC_CHECK_STATUS, status);
  SendMessageA(dialog, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadIconA(UiModule(), MAKEINTRESOURCEA(IDI_BANK_LOGO))));
  ShowWindow(GetDlgItem(dialog, IDC_REPAIR_NOW), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_CHECK_ICON), SW_HIDE);
  InitDialogLook(dialog, IDB_BANNER, &state->look);
  MakeImageButton(dialog, IDC_REPAIR_NOW);
  SendDlgItemMessageA(dialog, IDC_CHECK_PROGRESS, PBM_SETRANGE32, 0, 100);
  StartWorker(dialog, state);
  CenterOnOwner(dialog);
}

void ShowOutcome(HWND dialog, unsigned status) {
  ShowWindow(GetDlgItem(dialog, IDC_CHECK_PROGRESS), SW_HIDE);
  const bool failed = status != result::kSuccess;
  SendDlgItemMessageA(dialog, IDC_CHECK_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(LoadIconA(
                          UiModule(), MAKEINTRESOURCEA(failed ? IDI_INFO_MARK : IDI_SUCCESS_MARK))),
                      0);
  ShowWindow(GetDlgItem(dialog, IDC_CHECK_ICON), SW_SHOW);
  char text[kStatusTextCapacity] = {};
  LoadUiText(failed ? text::kKeyCheckFailed : text::kKeyCheckPassed, text, sizeof text);
  SetDlgItemTextA(dialog, IDC_CHECK_STATUS, text);
  if (failed) ShowWindow(GetDlgItem(dialog, IDC_REPAIR_NOW), SW_SHOW);
  InvalidateRect(dialog, nullptr, TRUE);
}

void End(HWND dialog, KeyCheckState* state, INT_PTR outcome) {
  ReleaseDialogLook(&state->look);
  if (state->run != nullptr) state->run->dialog = nullptr;
  EndDialog(dialog, outcome);
}

void RepairNow(HWND dialog, KeyCheckState* state) {
  KeyCheckRun* run = state->run;
  // The button is there only once the worker has decided; Enter reaches it
  // earlier as the default button.
  if (run == nullptr || !run->done) return;
  const unsigned status = run->status;
  if (status == result::kSuccess) {
    End(dialog, state, kClosed);
    return;
  }
  if (status == kCheckStatusSecureProtocols) state->steps.fixSecureProtocols();
  if (status == result::kPinDialogCancelled) SetStatus(run, ChangePinOnCurrentKey());
  End(dialog, state, kRepairChosen);
}

INT_PTR CALLBACK KeyCheckProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<KeyCheckState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    Init(dialog, reinterpret_cast<KeyCheckState*>(lParam));
    return TRUE;
  }
  if (state == nullptr) return FALSE;
  INT_PTR answer = 0;
  if (HandleDialogLook(dialog, message, wParam, lParam, state->look, &answer)) return answer;
  switch (message) {
    case kProgressMessage:
      SendDlgItemMessageA(dialog, IDC_CHECK_PROGRESS, PBM_SETPOS, wParam, 0);
      return TRUE;
    case kCheckDoneMessage:
      ShowOutcome(dialog, state->run->status);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_REPAIR_NOW)
        RepairNow(dialog, state);
      else
        End(dialog, state, kClosed);
      return TRUE;
    case WM_CLOSE:
      End(dialog, state, kClosed);
      return TRUE;
    case WM_DESTROY:
      End(dialog, state, kClosed);
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Sent messages are delivered while waiting: a worker's PIN dialog may be
// owned by a window of this thread.
void WaitForWorker(HANDLE worker, DWORD graceMs) {
  const DWORD started = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - started;
    if (elapsed >= graceMs) return;
    if (MsgWaitForMultipleObjects(1, &worker, FALSE, graceMs - elapsed, QS_SENDMESSAGE) != WAIT_OBJECT_0 + 1)
      return;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

INT_PTR ShowKeyCheckDialog(HWND owner, const KeyCheckSteps& steps, unsigned* checkStatus) {
  KeyCheckState state;
  state.steps = steps;
  const INT_PTR outcome = DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_KEY_CHECK), owner, KeyCheckProc,
                                          reinterpret_cast<LPARAM>(&state));
  // Never initialised (DialogBox also answers 0 for an owner that has
  // gone): not created.
  if (state.run == nullptr) {
    *checkStatus = LastKeyCheckStatus();
    return -1;
  }
  state.run->dialog = nullptr;
  if (state.worker != nullptr) {
    WaitForWorker(state.worker, kWorkerGraceMs);
    CloseHandle(state.worker);
  }
  *checkStatus = state.run->status;
  LetGo(state.run);
  return outcome;
}

unsigned LastKeyCheckStatus() { return lastCheckStatus; }

}  // namespace pinui
