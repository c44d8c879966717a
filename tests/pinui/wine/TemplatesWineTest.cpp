// The six dialog templates as the dialog manager builds them: styles, font,
// size, and every control's class, visibility, style and rectangle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "InjectedInput.h"
#include "PinTestDialog.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "pinui/look/TipBox.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"

namespace pinui_test {
namespace {

struct ControlSpec {
  int id;
  const char* className;
  bool visible;
  DWORD styleBits;  // must all be set
  int x, y, w, h;   // dialog units; w < 0: the control takes its image's size
};

struct TemplateSpec {
  int id;
  int width, height;
  bool extended;
  std::vector<ControlSpec> controls;
};

constexpr int kSized = -1;

const std::vector<TemplateSpec>& TemplateSpecs() {
  static const std::vector<TemplateSpec> specs = {
      {IDD_VERIFY_PIN, 231, 186, false,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 233, 22},
        {3012, "Static", true, SS_BITMAP | SS_NOTIFY, 208, 0, 23, 12},
        {3008, "Static", true, SS_RIGHT, 3, 44, 85, 10},
        {3007, "Edit", true, ES_PASSWORD | WS_TABSTOP | ES_AUTOHSCROLL, 92, 42, 110, 14},
        {607, "Button", true, BS_PUSHBUTTON, 18, 74, 49, 19},
        {1, "Button", true, BS_DEFPUSHBUTTON, 89, 75, 50, 19},
        {2, "Button", true, BS_PUSHBUTTON, 152, 74, 50, 19},
        {600, "Button", false, BS_GROUPBOX, 0, 23, 229, 79},
        {3010, "Button", false, BS_GROUPBOX, 0, 101, 229, 85}}},
      {IDD_CHANGE_PIN, 231, 225, false,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 231, 22},
        {3012, "Static", true, SS_BITMAP | SS_NOTIFY, 208, 0, 26, 15},
        {612, "Static", true, SS_LEFT, 14, 30, 207, 27},
        {601, "Static", true, SS_RIGHT, 11, 62, 84, 8},
        {602, "Static", true, SS_RIGHT, 11, 79, 84, 8},
        {603, "Static", true, SS_RIGHT, 11, 95, 84, 8},
        {604, "Edit", true, ES_PASSWORD | WS_TABSTOP | ES_AUTOHSCROLL, 100, 60, 110, 12},
        {605, "Edit", true, ES_PASSWORD | WS_TABSTOP | ES_AUTOHSCROLL, 100, 77, 110, 12},
        {606, "Edit", true, ES_PASSWORD | WS_TABSTOP | ES_AUTOHSCROLL, 100, 93, 110, 12},
        {607, "Button", true, BS_PUSHBUTTON, 24, 118, 49, 19},
        {1, "Button", true, BS_DEFPUSHBUTTON, 103, 118, 50, 19},
        {2, "Button", true, BS_PUSHBUTTON, 161, 118, 50, 19},
        {600, "Button", false, BS_GROUPBOX, 2, 20, 229, 122},
        {613, "Button", false, BS_GROUPBOX, 2, 142, 229, 82}}},
      {IDD_KEY_CONFIRM, 195, 191, false,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 13, 13},
        {609, "Static", true, SS_LEFT, 11, 28, 173, 11},
        {1010, "Static", true, SS_LEFT, 29, 45, 155, 8},
        {1011, "Static", true, SS_LEFT, 29, 60, 155, 8},
        {608, "Static", false, SS_BITMAP, 9, 78, 13, 13},
        {610, "Static", true, SS_CENTER, 19, 177, 156, 12}}},
      {IDD_QUICK_LOGIN, 187, 142, false,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 189, 22},
        {3012, "Static", false, SS_BITMAP | SS_NOTIFY, 164, 0, 26, 15},
        {3000, "Static", true, SS_BITMAP, 6, 61, kSized, 1},
        {3002, "Button", true, BS_AUTORADIOBUTTON | WS_GROUP, 72, 78, 32, 10},
        {3021, "Button", true, BS_AUTORADIOBUTTON, 115, 78, 32, 10},
        {3001, "Static", true, SS_BITMAP, 6, 101, kSized, 1},
        {1, "Button", true, BS_DEFPUSHBUTTON, 33, 115, 50, 19},
        {2, "Button", true, BS_PUSHBUTTON, 102, 115, 50, 19}}},
      {IDD_KEY_CHECK, 187, 121, false,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 189, 22},
        {3012, "Static", true, SS_BITMAP | SS_NOTIFY, 164, 0, 23, 12},
        {3005, "Static", true, SS_ICON, 9, 47, kSized, 20},
        {3004, "Static", true, SS_LEFT | SS_CENTERIMAGE, 33, 46, 147, 22},
        {3003, "msctls_progress32", true, 0, 15, 74, 156, 12},
        {614, "Button", true, BS_DEFPUSHBUTTON, 97, 96, 50, 19}}},
      {IDD_TIP_BOX, 231, 121, true,
       {{3011, "Static", false, SS_BITMAP, 0, 0, 234, 22},
        {3012, "Static", true, SS_BITMAP | SS_NOTIFY, 208, 1, 23, 13},
        {617, "Static", true, SS_ICON, 10, 51, 20, 20},
        {615, "Static", true, SS_LEFT, 43, 40, 181, 44},
        {1, "Button", true, BS_DEFPUSHBUTTON, 66, 91, 50, 19},
        {2, "Button", true, BS_PUSHBUTTON, 142, 91, 50, 19},
        {616, "Button", false, BS_GROUPBOX, 0, 24, 231, 97}}},
  };
  return specs;
}

INT_PTR CALLBACK Inert(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The low bits of button and static styles are a type, not flags.
bool HasStyle(DWORD style, DWORD bits, const std::string& cls) {
  if (cls == "Button") return (style & 0x0F) == (bits & 0x0F) && (style & bits & ~0x0Fu) == (bits & ~0x0Fu);
  if (cls == "Static") return (style & 0x1F) == (bits & 0x1F) && (style & bits & ~0x1Fu) == (bits & ~0x1Fu);
  return (style & bits) == bits;
}

void PrintTo(const TemplateSpec& spec, std::ostream* os) { *os << "template " << spec.id; }

class Templates : public ::testing::TestWithParam<TemplateSpec> {};

TEST_P(Templates, BuiltAsSpecified) {
  const TemplateSpec& spec = GetParam();
  HWND dialog = CreateDialogParamA(pinui::UiModule(), MAKEINTRESOURCEA(spec.id), nullptr, Inert, 0);
  ASSERT_NE(nullptr, dialog) << "template " << spec.id << " error " << GetLastError();
  const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & DS_MODALFRAME);
  EXPECT_FALSE(style & WS_CAPTION) << "no caption bar";
  EXPECT_FALSE(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(L"\u5B8B\u4F53", font.lfFaceName) << "SimSun";
  EXPECT_EQ(-MulDiv(10, 96, 72), font.lfHeight);
  if (spec.extended) {
    EXPECT_EQ(FW_NORMAL, font.lfWeight);
    EXPECT_FALSE(font.lfItalic);
    EXPECT_EQ(DEFAULT_CHARSET, font.lfCharSet);
  }

  RECT size{0, 0, spec.width, spec.height}, client{};
  MapDialogRect(dialog, &size);
  GetClientRect(dialog, &client);
  EXPECT_EQ(size.right, client.right);
  EXPECT_EQ(size.bottom, client.bottom);

  for (const ControlSpec& c : spec.controls) {
    SCOPED_TRACE("template " + std::to_string(spec.id) + " control " + std::to_string(c.id));
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(nullptr, control);
    char cls[64] = {};
    GetClassNameA(control, cls, sizeof cls);
    EXPECT_EQ(0, lstrcmpiA(c.className, cls)) << cls;
    const DWORD cs = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
    EXPECT_EQ(c.visible, (cs & WS_VISIBLE) != 0);
    EXPECT_TRUE(HasStyle(cs, c.styleBits, c.className)) << std::hex << cs;
    if (std::string(c.className) == "Edit") {
      // The dialog manager may turn an edit's border into a client edge.
      // (The progress bar restyles its own frame: not checked here.)
      const DWORD ex = static_cast<DWORD>(GetWindowLongA(control, GWL_EXSTYLE));
      EXPECT_TRUE((cs & WS_BORDER) || (ex & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)));
    }
    // Position and size convert separately, each rounded on its own.
    RECT expected{c.x, c.y, c.w < 0 ? 0 : c.w, c.h};
    MapDialogRect(dialog, &expected);
    RECT actual{};
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    if (c.w >= 0) {
      EXPECT_EQ(expected.right, actual.right - actual.left);
      EXPECT_EQ(expected.bottom, actual.bottom - actual.top);
    }
  }
  if (spec.id == IDD_TIP_BOX) {
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, 617), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  }
  DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(All, Templates, ::testing::ValuesIn(TemplateSpecs()),
                         [](const auto& info) { return std::to_string(info.param.id); });

// Bullets and dividers carry their bitmaps from the template.
TEST(TemplateImages, KeyConfirmBulletsAndDivider) {
  HWND dialog =
      CreateDialogParamA(pinui::UiModule(), MAKEINTRESOURCEA(IDD_KEY_CONFIRM), nullptr, Inert, 0);
  ASSERT_NE(nullptr, dialog);
  int bullets = 0, dividers = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    HBITMAP image = reinterpret_cast<HBITMAP>(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info{};
    if (image == nullptr || GetObjectA(image, sizeof info, &info) == 0) continue;
    if (info.bmWidth == 5 && info.bmHeight == 5) ++bullets;
    if (info.bmWidth == 304 && info.bmHeight == 1) ++dividers;
  }
  EXPECT_EQ(2, bullets);
  EXPECT_EQ(1, dividers);
  DestroyWindow(dialog);
}

struct ImageSize {
  int id;
  int width, height, bits;
};

TEST(Images, BitmapsHaveTheirSizesAndDepths) {
  const ImageSize bitmaps[] = {{115, 580, 42, 24}, {116, 83, 31, 24}, {117, 45, 25, 8},
                               {118, 87, 31, 24},  {119, 87, 31, 24}, {120, 580, 42, 24},
                               {121, 87, 31, 24},  {123, 260, 130, 24}, {124, 267, 130, 24},
                               {125, 304, 1, 8},   {127, 580, 42, 24}, {129, 5, 5, 24}};
  for (const ImageSize& b : bitmaps) {
    HRSRC found = FindResourceA(pinui::UiModule(), MAKEINTRESOURCEA(b.id), MAKEINTRESOURCEA(2));
    ASSERT_NE(nullptr, found) << b.id;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(
        LockResource(LoadResource(pinui::UiModule(), found)));
    EXPECT_EQ(b.width, header->biWidth) << b.id;
    EXPECT_EQ(b.height, std::abs(header->biHeight)) << b.id;
    EXPECT_EQ(b.bits, header->biBitCount) << b.id;
  }
  const ImageSize icons[] = {{128, 32, 32, 8}, {130, 32, 32, 24}, {131, 32, 32, 32}};
  for (const ImageSize& i : icons) {
    HICON icon = static_cast<HICON>(
        LoadImageA(pinui::UiModule(), MAKEINTRESOURCEA(i.id), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(nullptr, icon) << i.id;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(32, colour.bmWidth) << i.id;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(DialogLook, DraggedByItsBannerOnly) {
  ShowcaseSetup setup{IDB_BANNER};
  UiThreadDialog dialog(IDD_KEY_CHECK, ShowcaseDialogProc, reinterpret_cast<LPARAM>(&setup));
  ASSERT_NE(nullptr, dialog.hwnd());
  RECT before{}, after{};
  GetWindowRect(dialog.hwnd(), &before);
  // Below the banner, on the white background: nothing moves.
  Drag(before.left + 12, before.bottom - 12, 40, -30);
  Sleep(300);
  GetWindowRect(dialog.hwnd(), &after);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  // On the banner the dialog follows the mouse.
  Drag(before.left + 150, before.top + 15, 40, -30);
  EXPECT_TRUE(WaitUntil([&] {
    GetWindowRect(dialog.hwnd(), &after);
    return after.left == before.left + 40 && after.top == before.top - 30;
  }, 3000)) << after.left - before.left << "," << after.top - before.top;
}

// Pictures of every template with the shared look, for people to judge.
TEST(TemplateScreens, EveryTemplate) {
  for (int id : {IDD_VERIFY_PIN, IDD_CHANGE_PIN}) {
    PinTestSetup setup{id, id == IDD_CHANGE_PIN};
    UiThreadDialog dialog(id, PinTestDialogProc, reinterpret_cast<LPARAM>(&setup));
    ASSERT_NE(nullptr, dialog.hwnd());
    RequestScreenshot(("template_" + std::to_string(id)).c_str(), dialog.hwnd());
    SendMessageA(dialog.item(IDC_KEYBOARD_TOGGLE), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return KeyboardUnfolded(dialog.hwnd()); }));
    RequestScreenshot(("template_" + std::to_string(id) + "_keyboard").c_str(), dialog.hwnd());
  }
  const std::pair<int, int> others[] = {{IDD_KEY_CONFIRM, IDB_BANNER},
                                        {IDD_QUICK_LOGIN, IDB_BANNER_QUICK_LOGIN},
                                        {IDD_KEY_CHECK, IDB_BANNER}};
  for (const auto& [id, banner] : others) {
    ShowcaseSetup setup{banner};
    UiThreadDialog dialog(id, ShowcaseDialogProc, reinterpret_cast<LPARAM>(&setup));
    ASSERT_NE(nullptr, dialog.hwnd()) << id;
    RequestScreenshot(("template_" + std::to_string(id)).c_str(), dialog.hwnd());
  }
}

}  // namespace
}  // namespace pinui_test
