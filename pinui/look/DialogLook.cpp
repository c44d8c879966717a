#include "pinui/look/DialogLook.h"

#include <algorithm>

#include "pinui/look/DialogGeometry.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"

namespace pinui {
namespace {

HBITMAP LoadModuleBitmap(int id) { return LoadBitmapA(UiModule(), MAKEINTRESOURCEA(id)); }

}  // namespace

void DrawBanner(HWND dialog, HDC dc, const DialogLook& look) {
  BITMAP info{};
  if (look.banner != nullptr && GetObjectA(look.banner, sizeof info, &info) != 0) {
    RECT window{}, area{};
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, IDC_BANNER_AREA), &area);
    // Never shrunk: a dialog narrower than the bitmap shows it cut.
    const int width = std::max<int>(window.right - window.left, info.bmWidth);
    const int height = std::max<int>(area.bottom - area.top, info.bmHeight);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, look.banner);
    StretchBlt(dc, 0, 0, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
}

namespace {

void PaintBanner(HWND dialog, const DialogLook& look) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog, &ps);
  DrawBanner(dialog, dc, look);
  EndPaint(dialog, &ps);
}

// A press on the banner's area hands the drag to the system's move loop.
bool StartDragOnBanner(HWND dialog) {
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT area{};
  if (!GetWindowRect(GetDlgItem(dialog, IDC_BANNER_AREA), &area) || !PtInRect(&area, cursor))
    return false;
  SendMessageA(dialog, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return true;
}

}  // namespace

void InitDialogLook(HWND dialog, int bannerId, DialogLook* look) {
  look->banner = LoadModuleBitmap(bannerId);
  look->closeMark = LoadModuleBitmap(IDB_CLOSE_MARK);
  SendDlgItemMessageA(dialog, IDC_CLOSE_MARK, STM_SETIMAGE, IMAGE_BITMAP,
                      reinterpret_cast<LPARAM>(look->closeMark));
}

bool HandleDialogLook(HWND dialog, UINT message, WPARAM, LPARAM lParam, const DialogLook& look,
                      INT_PTR* result) {
  switch (message) {
    case WM_PAINT:
      PaintBanner(dialog, look);
      *result = TRUE;
      return true;
    case WM_CTLCOLORBTN:
      if (!look.buttonColours) return false;
      [[fallthrough]];
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(lParam), TRANSPARENT);
      *result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      return true;
    case WM_LBUTTONDOWN:
      if (!StartDragOnBanner(dialog)) return false;
      *result = TRUE;
      return true;
    default:
      return false;
  }
}

void ReleaseDialogLook(DialogLook* look) {
  if (look->banner != nullptr) DeleteObject(look->banner);
  if (look->closeMark != nullptr) DeleteObject(look->closeMark);
  look->banner = nullptr;
  look->closeMark = nullptr;
}

void CenterOnOwner(HWND dialog) {
  HWND owner = GetParent(dialog);
  if (owner == nullptr) owner = GetDesktopWindow();
  RECT o{}, d{};
  GetWindowRect(owner, &o);
  GetWindowRect(dialog, &d);
  const ScreenPoint at =
      CentredOrigin({o.left, o.top, o.right, o.bottom}, {d.left, d.top, d.right, d.bottom});
  SetWindowPos(dialog, nullptr, static_cast<int>(at.x), static_cast<int>(at.y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pinui
