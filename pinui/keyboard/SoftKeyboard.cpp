#include "pinui/keyboard/SoftKeyboard.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/GenRandom.h"
#include "pinui/keyboard/KeyboardLayout.h"

namespace pinui {
namespace {

// One PIN dialog is open at a time, so the keyboard's state is the
// process's.
bool capsLock = false;
int rotation = 0;
unsigned maxLength = 0;
char scratch[100];

constexpr COLORREF kKeyColour = RGB(0, 134, 209);
constexpr DWORD kKeyStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | BS_FLAT | BS_CENTER | BS_VCENTER;
// "←", the backspace key's text. Set as UTF-16 so that it reads the same
// whatever the system's ANSI code page.
constexpr wchar_t kBackspaceText[] = L"\u2190";

bool IsKeyId(int id) { return id >= kFirstCharacterKey && id <= kBackspaceKey; }

void CreateKey(HINSTANCE instance, HWND dialog, int id, int width, int height) {
  const KeyRect r = KeyboardKeyRect(id, width, height);
  const bool character = id < kCapsLockKey;
  const wchar_t* text = L"";
  if (id == kCapsLockKey) text = L"Caps Lock";
  if (id == kBackspaceKey) text = kBackspaceText;
  CreateWindowExW(0, L"BUTTON", text, kKeyStyle | (character ? BS_MULTILINE : 0), r.x, r.y,
                  r.width, r.height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                  instance, nullptr);
}

// Keeps the top-left corner and the z-order; shows the window.
void ResizeKeepingCorner(HWND dialog, const RECT& size) {
  SetWindowPos(dialog, nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

}  // namespace

SoftKeyboard::SoftKeyboard(HINSTANCE instance, HWND dialog) : instance_(instance), dialog_(dialog) {
  RECT window{};
  GetWindowRect(dialog, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  for (int id = kFirstCharacterKey; id <= kBackspaceKey; ++id)
    CreateKey(instance, dialog, id, width, height);
  capsLock = false;
  unfolded_ = false;
  fullRect_ = window;
  Shuffle();
}

SoftKeyboard::~SoftKeyboard() {
  capsLock = false;
  platform::SecureWipe(scratch, sizeof scratch);
}

void SoftKeyboard::SetTarget(HWND field) {
  if (field == target_) return;
  Shuffle();
  target_ = field;
}

void SoftKeyboard::SetMaxLength(unsigned n) { maxLength = n; }

bool SoftKeyboard::OnKeyCommand(HWND dialog, int controlId) {
  if (!IsKeyId(controlId)) return false;
  // The field's focus handler puts the guards back and the caret at the end.
  SetFocus(target_);
  if (controlId == kCapsLockKey) {
    capsLock = !capsLock;
    Relabel();
  } else if (controlId == kBackspaceKey) {
    SendMessageA(target_, WM_CHAR, '\b', 0);
  } else {
    const int length = GetWindowTextA(target_, scratch, 100);
    if (length >= 0 && static_cast<unsigned>(length) < maxLength) {
      const int n = GetDlgItemTextA(dialog, controlId, scratch, 10);
      if (n > 0) SendMessageA(target_, WM_CHAR, static_cast<unsigned char>(scratch[0]), 0);
    }
  }
  platform::SecureWipe(scratch, sizeof scratch);
  return true;
}

void SoftKeyboard::DrawKey(const DRAWITEMSTRUCT* item) {
  if (item->CtlType != ODT_BUTTON || !IsKeyId(static_cast<int>(item->CtlID))) return;
  RECT r = item->rcItem;
  HDC dc = item->hDC;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : DFCS_FLAT));
  HBRUSH frame = CreateSolidBrush(kKeyColour);
  FrameRect(dc, &r, frame);
  DeleteObject(frame);
  wchar_t text[128] = {};
  GetWindowTextW(item->hwndItem, text, 128);
  const COLORREF oldColour = SetTextColor(dc, kKeyColour);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
}

void SoftKeyboard::Toggle() {
  if (unfolded_) {
    ResizeKeepingCorner(dialog_, foldedRect_);
  } else {
    GetWindowRect(dialog_, &foldedRect_);
    ResizeKeepingCorner(dialog_, fullRect_);
    Shuffle();
  }
  SetFocus(target_);
  unfolded_ = !unfolded_;
}

void SoftKeyboard::Shuffle() {
  rotation = DrawRotation([] {
    unsigned char byte = 0;
    keydevice::GenRandom(1, &byte);
    return static_cast<int>(byte);
  });
  Relabel();
}

void SoftKeyboard::Relabel() {
  for (int k = 0; k < kCharacterKeyCount; ++k) {
    const char label[2] = {KeyLabel(k, rotation, capsLock), '\0'};
    SetDlgItemTextA(dialog_, kFirstCharacterKey + k, label);
  }
}

}  // namespace pinui
