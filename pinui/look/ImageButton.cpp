#include "pinui/look/ImageButton.h"

#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"

namespace pinui {
namespace {

// Every image button is a system button: one replaced procedure serves all.
WNDPROC systemButtonProc = nullptr;

void PaintFace(HWND button, HDC dc) {
  HBITMAP face = LoadBitmapA(UiModule(), MAKEINTRESOURCEA(ImageButtonFace(GetDlgCtrlID(button))));
  if (face == nullptr) return;
  BITMAP info{};
  GetObjectA(face, sizeof info, &info);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, face);
  BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(face);
}

}  // namespace

int ImageButtonFace(int controlId) {
  switch (controlId) {
    case IDOK:
      return IDB_OK_FACE;
    case IDCANCEL:
      return IDB_CANCEL_FACE;
    case IDC_KEYBOARD_TOGGLE:
      return IDB_KEYBOARD_FACE;
    case IDC_REPAIR_NOW:
      return IDB_REPAIR_FACE;
    default:
      return 0;
  }
}

LRESULT CALLBACK ImageButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      PaintFace(button, dc);
      EndPaint(button, &ps);
      return 0;
    }
    // No pressed look, no focus change, no keyboard activation: the face is
    // painted again at once and the message goes no further.
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      HDC dc = GetDC(button);
      PaintFace(button, dc);
      ReleaseDC(button, dc);
      ValidateRect(button, nullptr);
      return 0;
    }
    case WM_LBUTTONUP:
      SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), 0);
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    default:
      return CallWindowProcA(systemButtonProc, button, message, wParam, lParam);
  }
}

void MakeImageButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return;
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ImageButtonProc)));
  if (previous != &ImageButtonProc) systemButtonProc = previous;
}

}  // namespace pinui
