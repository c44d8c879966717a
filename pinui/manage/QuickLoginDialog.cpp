#include "pinui/manage/QuickLoginDialog.h"

#include "pinui/look/DialogLook.h"
#include "pinui/look/ImageButton.h"
#include "pinui/manage/SettingsFile.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"

namespace pinui {
namespace {

constexpr int kSaved = 0;
constexpr int kNotSaved = 1;

struct QuickLoginState {
  ReadImagePathFn readImagePath;
  DialogLook look;
  bool ended = false;  // the dialog decided: outcome holds its verdict
  INT_PTR outcome = kNotSaved;
};

// The settings file of a CSP module that is there; false when the module
// cannot be found.
bool LocateSettingsFile(ReadImagePathFn readImagePath, char* settings, std::size_t capacity) {
  char image[MAX_PATH] = {};
  if (readImagePath(image) != 0) return false;
  if (GetFileAttributesA(image) == INVALID_FILE_ATTRIBUTES) return false;
  return SettingsFileFromImagePath(image, settings, capacity);
}

// Each divider line across the dialog's middle, at its own height
// (window rectangles).
void CentreDivider(HWND dialog, int id) {
  HWND line = GetDlgItem(dialog, id);
  RECT box{}, rect{};
  GetWindowRect(dialog, &box);
  GetWindowRect(line, &rect);
  const long x = ((box.right - box.left) - (rect.right - rect.left)) / 2;
  const long y = rect.top - box.top;
  SetWindowPos(line, nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void End(HWND dialog, QuickLoginState* state, INT_PTR outcome) {
  if (state != nullptr) {
    ReleaseDialogLook(&state->look);
    if (!state->ended) state->outcome = outcome;
    state->ended = true;
  }
  EndDialog(dialog, outcome);
}

void Init(HWND dialog, QuickLoginState* state) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  // The close mark gets its picture but stays hidden, as the template has it.
  InitDialogLook(dialog, IDB_BANNER_QUICK_LOGIN, &state->look);
  MakeImageButton(dialog, IDOK);
  MakeImageButton(dialog, IDCANCEL);
  CentreDivider(dialog, IDC_QUICK_LOGIN_DIVIDER1);
  CentreDivider(dialog, IDC_QUICK_LOGIN_DIVIDER2);
  char settings[MAX_PATH];
  if (!LocateSettingsFile(state->readImagePath, settings, sizeof settings)) {
    End(dialog, state, kNotSaved);
    return;
  }
  const bool on = QuickLoginOn(GetPrivateProfileIntA(kQuickLoginSection, kQuickLoginKey, 0, settings));
  CheckDlgButton(dialog, IDC_QUICK_LOGIN_ON, on ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_QUICK_LOGIN_OFF, on ? BST_UNCHECKED : BST_CHECKED);
  CenterOnOwner(dialog);
}

void Save(HWND dialog, QuickLoginState* state) {
  const char* value = IsDlgButtonChecked(dialog, IDC_QUICK_LOGIN_ON) == BST_CHECKED ? "1" : "0";
  // The module may have gone while the dialog was open.
  char settings[MAX_PATH];
  if (!LocateSettingsFile(state->readImagePath, settings, sizeof settings)) {
    End(dialog, state, kNotSaved);
    return;
  }
  WritePrivateProfileStringA(kQuickLoginSection, kQuickLoginKey, value, settings);
  End(dialog, state, kSaved);
}

INT_PTR CALLBACK QuickLoginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<QuickLoginState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    Init(dialog, reinterpret_cast<QuickLoginState*>(lParam));
    return TRUE;
  }
  if (state == nullptr) return FALSE;
  INT_PTR answer = 0;
  if (HandleDialogLook(dialog, message, wParam, lParam, state->look, &answer)) return answer;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: Save(dialog, state); return TRUE;
        case IDCANCEL:
        case IDC_CLOSE_MARK: End(dialog, state, kNotSaved); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE:
    case WM_DESTROY:
      End(dialog, state, kNotSaved);
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR ShowQuickLoginDialog(HWND owner, ReadImagePathFn readImagePath) {
  QuickLoginState state{};
  state.readImagePath = readImagePath;
  DialogBoxParamA(UiModule(), MAKEINTRESOURCEA(IDD_QUICK_LOGIN), owner, QuickLoginProc,
                  reinterpret_cast<LPARAM>(&state));
  // DialogBox also answers 0 for an owner that has gone: only the dialog's
  // own verdict counts, and without one the dialog was not created.
  return state.ended ? state.outcome : -1;
}

}  // namespace pinui
