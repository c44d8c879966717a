#include "pinui/look/TipBox.h"

#include <cstring>

#include "pinui/look/DialogGeometry.h"
#include "pinui/look/DialogLook.h"
#include "pinui/look/ImageButton.h"
#include "pinui/look/TipStyle.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

struct TipBoxRequest {
  char title[256];
  char text[1024];
  unsigned style;
  DialogLook look;
};

void CopyCut(char* destination, std::size_t capacity, const char* source) {
  std::size_t n = source == nullptr ? 0 : std::strlen(source);
  if (n >= capacity) n = capacity - 1;
  if (n > 0) std::memcpy(destination, source, n);
  destination[n] = '\0';
}

HICON TipIconHandle(TipIcon icon) {
  switch (icon) {
    case TipIcon::Exclamation:
      return LoadIconA(nullptr, IDI_EXCLAMATION);
    case TipIcon::Stop:
      return LoadIconA(nullptr, IDI_HAND);
    case TipIcon::Question:
      return LoadIconA(nullptr, IDI_QUESTION);
    case TipIcon::Success:
      return LoadIconA(UiModule(), MAKEINTRESOURCEA(IDI_SUCCESS_MARK));
    case TipIcon::Information:
    default:
      return LoadIconA(UiModule(), MAKEINTRESOURCEA(IDI_INFO_MARK));
  }
}

// With OK alone, OK goes to the middle of frame 616, near its bottom.
void CentreLoneOk(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
  HWND ok = GetDlgItem(dialog, IDOK);
  RECT frame{}, button{};
  GetWindowRect(GetDlgItem(dialog, IDC_TIP_FRAME), &frame);
  GetWindowRect(ok, &button);
  const ScreenPoint at = LoneOkPosition(frame.right - frame.left, frame.bottom - frame.top,
                                        button.right - button.left);
  SetWindowPos(ok, nullptr, static_cast<int>(at.x), static_cast<int>(at.y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitTipBox(HWND dialog, TipBoxRequest* request) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(request));
  SetWindowTextA(dialog, request->title);
  InitDialogLook(dialog, IDB_BANNER, &request->look);
  MakeImageButton(dialog, IDOK);
  MakeImageButton(dialog, IDCANCEL);
  SetDlgItemTextA(dialog, IDC_TIP_TEXT, request->text);
  char label[64] = {};
  LoadUiText(text::kModifyButton, label, sizeof label);
  SetDlgItemTextA(dialog, IDOK, label);
  if (TipHasCancel(request->style)) {
    char cancel[64] = {};
    LoadUiText(text::kCancelButton, cancel, sizeof cancel);
    SetDlgItemTextA(dialog, IDCANCEL, cancel);
  } else {
    CentreLoneOk(dialog);
  }
  SendDlgItemMessageA(dialog, IDC_TIP_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(TipIconHandle(TipIconForStyle(request->style))), 0);
  CenterOnOwner(dialog);
}

void EndTipBox(HWND dialog, TipBoxRequest* request) {
  if (request != nullptr) ReleaseDialogLook(&request->look);
  EndDialog(dialog, 0);
}

INT_PTR CALLBACK TipBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* request = reinterpret_cast<TipBoxRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    InitTipBox(dialog, reinterpret_cast<TipBoxRequest*>(lParam));
    return TRUE;
  }
  if (request != nullptr) {
    INT_PTR result = 0;
    if (HandleDialogLook(dialog, message, wParam, lParam, request->look, &result)) return result;
  }
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_CLOSE_MARK:
          EndTipBox(dialog, request);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
    case WM_DESTROY:
      EndTipBox(dialog, request);
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowTipBox(HWND owner, const char* text, const char* title, unsigned style) {
  TipBoxRequest request{};
  CopyCut(request.title, sizeof request.title, title);
  CopyCut(request.text, sizeof request.text, text);
  request.style = style;
  const auto param = reinterpret_cast<LPARAM>(&request);
  if (DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_TIP_BOX), owner, TipBoxProc, param) == -1 &&
      owner != nullptr) {
    DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_TIP_BOX), nullptr, TipBoxProc, param);
  }
}

}  // namespace pinui
