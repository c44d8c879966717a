// Dialog 502: the key's picture, a heading naming the operation, two
// instruction lines and the key's countdown. Only its worker ends it.
#include <atomic>
#include <cstdio>
#include <new>

#include "pinui/confirm/ConfirmWatcher.h"
#include "pinui/confirm/KeyConfirmRequest.h"
#include "pinui/look/DialogGeometry.h"
#include "pinui/look/DialogLook.h"
#include "pinui/look/OutcomeTip.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

constexpr std::int32_t kModelWithOwnPicture = '8';

// The key's model while the dialog is open, for painting.
std::atomic<std::int32_t> paintedModel{0};

struct ConfirmDialogState {
  DialogLook look;
  char countdownFormat[128] = {};
};

// The dialog's parameter: the caller's request and what the caller shares
// with the worker.
struct ConfirmDialogParam {
  KeyConfirmRequest* request;
  ConfirmWatch* watch;
};

struct Wording {
  int heading;
  int line;
};

Wording WordingFor(const KeyConfirmRequest& request) {
  switch (request.kind) {
    case ConfirmKind::kInitialise:
      return {text::kConfirmHeadingInitialise, text::kConfirmLineInitialise};
    case ConfirmKind::kChangePin:
      return {request.setPinFlag != 0 ? text::kConfirmHeadingSetPin : text::kConfirmHeadingChange,
              text::kConfirmLineChange};
    case ConfirmKind::kVerifyPin:
      break;
  }
  return {text::kConfirmHeadingVerify, text::kConfirmLineVerify};
}

bool InitConfirmDialog(HWND dialog, const ConfirmDialogParam* param) {
  KeyConfirmRequest* request = param != nullptr ? param->request : nullptr;
  auto* state = new (std::nothrow) ConfirmDialogState{};
  if (state == nullptr || request == nullptr) {
    delete state;
    return false;
  }
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  SetUiWindowText(dialog, 0, text::kTipTitle);
  SetUiWindowText(dialog, IDC_CONFIRM_LINE2, text::kConfirmLineCancel);
  const Wording wording = WordingFor(*request);
  SetUiWindowText(dialog, IDC_CONFIRM_HEADING, wording.heading);
  SetUiWindowText(dialog, IDC_CONFIRM_LINE1, wording.line);
  InitDialogLook(dialog, IDB_BANNER, &state->look);
  LoadUiText(text::kConfirmCountdown, state->countdownFormat, sizeof state->countdownFormat);
  paintedModel = request->modelCode;
  request->window = dialog;
  if (!StartConfirmWatcher(param->watch, *request)) return false;
  CenterOnOwner(dialog);
  return true;
}

void DrawKeyPicture(HWND dialog, HDC dc) {
  const int id = paintedModel == kModelWithOwnPicture ? IDB_KEY_PICTURE_MODEL8 : IDB_KEY_PICTURE;
  HBITMAP picture = LoadBitmapA(UiModule(), MAKEINTRESOURCEA(id));
  BITMAP info{};
  if (picture == nullptr || GetObjectA(picture, sizeof info, &info) == 0) {
    if (picture != nullptr) DeleteObject(picture);
    return;
  }
  RECT window{}, anchor{};
  GetWindowRect(dialog, &window);
  GetWindowRect(GetDlgItem(dialog, IDC_KEY_PICTURE_ANCHOR), &anchor);
  const ScreenPoint at = KeyPictureOrigin({window.left, window.top, window.right, window.bottom},
                                          anchor.top, info.bmWidth, info.bmHeight);
  POINT client{static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
  ScreenToClient(dialog, &client);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, picture);
  GdiTransparentBlt(dc, client.x, client.y, info.bmWidth, info.bmHeight, memory, 0, 0,
                    info.bmWidth, info.bmHeight, RGB(255, 255, 255));
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(picture);
}

void PaintConfirmDialog(HWND dialog, const DialogLook& look) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog, &ps);
  DrawKeyPicture(dialog, dc);
  DrawBanner(dialog, dc, look);
  EndPaint(dialog, &ps);
}

void ShowCountdown(HWND dialog, const ConfirmDialogState& state, int seconds) {
  char countdown[160] = {};
  std::snprintf(countdown, sizeof countdown, state.countdownFormat, seconds);
  SetDlgItemTextA(dialog, IDC_COUNTDOWN, countdown);
}

void ReleaseConfirmState(HWND dialog, ConfirmDialogState* state) {
  if (state == nullptr) return;
  ReleaseDialogLook(&state->look);
  delete state;
  SetWindowLongPtrA(dialog, DWLP_USER, 0);
}

void EndConfirmDialog(HWND dialog, ConfirmDialogState* state, INT_PTR result) {
  ReleaseConfirmState(dialog, state);
  EndDialog(dialog, result);
}

INT_PTR CALLBACK KeyConfirmDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ConfirmDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      if (!InitConfirmDialog(dialog, reinterpret_cast<const ConfirmDialogParam*>(lParam))) {
        EndConfirmDialog(
            dialog, reinterpret_cast<ConfirmDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER)),
            -1);
      }
      return TRUE;
    case kConfirmEndMessage:
      EndConfirmDialog(dialog, state, static_cast<INT_PTR>(lParam));
      return TRUE;
    case kConfirmCountdownMessage:
      if (state != nullptr) ShowCountdown(dialog, *state, static_cast<int>(wParam));
      return TRUE;
    // Destroyed without the worker's end (by its owner, or from outside).
    case WM_DESTROY:
      ReleaseConfirmState(dialog, state);
      return TRUE;
    case WM_PAINT:
      if (state == nullptr) return FALSE;
      PaintConfirmDialog(dialog, state->look);
      return TRUE;
    // Enter, Esc and a close request: the user answers on the key only.
    case WM_COMMAND:
    case WM_CLOSE:
      return TRUE;
    default:
      break;
  }
  INT_PTR result = 0;
  if (state != nullptr &&
      HandleDialogLook(dialog, message, wParam, lParam, state->look, &result))
    return result;
  return FALSE;
}

}  // namespace

INT_PTR ShowKeyConfirmDialog(HWND owner, KeyConfirmRequest* request) {
  ConfirmWatch* watch = CreateConfirmWatch();
  if (watch == nullptr) return static_cast<INT_PTR>(kConfirmDialogNotCreated);
  ConfirmDialogParam param{request, watch};
  // The loop's own value is no verdict: it is 0 also for an invalid owner, a
  // quit message or a window destroyed from outside.
  DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_KEY_CONFIRM), owner, KeyConfirmDialogProc,
                  reinterpret_cast<LPARAM>(&param));
  const std::int64_t result = AwaitConfirmVerdict(watch, ConfirmVerdictWaitMs());
  ReleaseConfirmWatch(watch);
  return static_cast<INT_PTR>(result);
}

}  // namespace pinui
