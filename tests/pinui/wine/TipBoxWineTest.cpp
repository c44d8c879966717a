// ShowTipBox: buttons and icon by style, texts, closing, and its look.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Screens.h"
#include "UiThreadDialog.h"
#include "pinui/look/DialogGeometry.h"
#include "pinui/look/TipBox.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"

namespace pinui_test {
namespace {

struct TipRun {
  const char* title;
  const char* text;
  unsigned style;
  HANDLE thread = nullptr;
};

DWORD WINAPI ShowTip(void* p) {
  auto* run = static_cast<TipRun*>(p);
  pinui::ShowTipBox(nullptr, run->text, run->title, run->style);
  return 0;
}

// Opens a TipBox on its own thread and finds its window by its title.
HWND OpenTip(TipRun* run) {
  run->thread = CreateThread(nullptr, 0, ShowTip, run, 0, nullptr);
  HWND tip = nullptr;
  WaitUntil([&] {
    tip = FindWindowA(nullptr, run->title);
    return tip != nullptr && IsWindowVisible(tip);
  });
  return tip;
}

bool Closed(TipRun* run) {
  const bool done = WaitForSingleObject(run->thread, 5000) == WAIT_OBJECT_0;
  CloseHandle(run->thread);
  return done;
}

HICON ModuleIcon(int id) { return LoadIconA(pinui::UiModule(), MAKEINTRESOURCEA(id)); }
HICON TipIcon(HWND tip) {
  return reinterpret_cast<HICON>(SendDlgItemMessageA(tip, IDC_TIP_ICON, STM_GETICON, 0, 0));
}

TEST(TipBox, StyleZeroShowsOneCentredOkAndTheInformationMark) {
  TipRun run{"pinui tip 0", "\n\nfirst line", 0};
  HWND tip = OpenTip(&run);
  ASSERT_NE(nullptr, tip);
  EXPECT_EQ(run.title, WindowText(tip));
  EXPECT_EQ(run.text, WindowText(GetDlgItem(tip, IDC_TIP_TEXT)));
  char ok[64] = {};
  pinui::LoadUiText(257, ok, sizeof ok);
  EXPECT_EQ(ok, WindowText(GetDlgItem(tip, IDOK)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(tip, IDCANCEL)));
  EXPECT_EQ(ModuleIcon(IDI_INFO_MARK), TipIcon(tip));
  RECT frame{}, button{};
  GetWindowRect(GetDlgItem(tip, IDC_TIP_FRAME), &frame);
  GetWindowRect(GetDlgItem(tip, IDOK), &button);
  MapWindowPoints(nullptr, tip, reinterpret_cast<POINT*>(&button), 2);
  const pinui::ScreenPoint at = pinui::LoneOkPosition(frame.right - frame.left,
                                                      frame.bottom - frame.top,
                                                      button.right - button.left);
  EXPECT_EQ(at.x, button.left);
  EXPECT_EQ(at.y, button.top);
  // Centred on the desktop, having no owner.
  RECT r{};
  GetWindowRect(tip, &r);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  EXPECT_LE(std::abs((r.left + r.right) / 2 - screenWidth / 2), 1);
  RequestScreenshot("tipbox_information", tip);
  // The image button fires on the release over it.
  SendMessageA(GetDlgItem(tip, IDOK), WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(IsWindow(tip)) << "a press alone does nothing";
  SendMessageA(GetDlgItem(tip, IDOK), WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(Closed(&run));
}

struct StyleCase {
  unsigned style;
  bool cancel;
  const char* systemIcon;  // null: the module's icon below
  int moduleIcon;
};

class TipBoxStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(TipBoxStyles, IconAndButtons) {
  const StyleCase& c = GetParam();
  const std::string title = "pinui tip style " + std::to_string(c.style);
  TipRun run{title.c_str(), "text", c.style};
  HWND tip = OpenTip(&run);
  ASSERT_NE(nullptr, tip);
  const HICON expected =
      c.systemIcon ? LoadIconA(nullptr, c.systemIcon) : ModuleIcon(c.moduleIcon);
  EXPECT_EQ(expected, TipIcon(tip));
  EXPECT_EQ(c.cancel, IsWindowVisible(GetDlgItem(tip, IDCANCEL)) != FALSE);
  if (c.cancel) {
    char cancel[64] = {};
    pinui::LoadUiText(258, cancel, sizeof cancel);
    EXPECT_EQ(cancel, WindowText(GetDlgItem(tip, IDCANCEL)));
  }
  if (c.style == 0x80) RequestScreenshot("tipbox_success", tip);
  // The close mark does what Cancel does.
  SendMessageA(tip, WM_COMMAND, MAKEWPARAM(IDC_CLOSE_MARK, STN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(tip, IDC_CLOSE_MARK)));
  EXPECT_TRUE(Closed(&run));
}

INSTANTIATE_TEST_SUITE_P(Bits, TipBoxStyles,
                         ::testing::Values(StyleCase{0x80, false, nullptr, IDI_SUCCESS_MARK},
                                           StyleCase{0x01, true, nullptr, IDI_INFO_MARK},
                                           StyleCase{0x30, false, IDI_EXCLAMATION, 0},
                                           StyleCase{0x41, true, IDI_EXCLAMATION, 0},
                                           StyleCase{0x10, false, IDI_HAND, 0},
                                           StyleCase{0x20, false, IDI_QUESTION, 0}));

TEST(TipBox, TitleAndTextAreCut) {
  const std::string title(300, 'T');
  const std::string text(1500, 'x');
  TipRun run{title.c_str(), text.c_str(), 0};
  run.thread = CreateThread(nullptr, 0, ShowTip, &run, 0, nullptr);
  HWND tip = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    tip = FindWindowA(nullptr, std::string(255, 'T').c_str());
    return tip != nullptr;
  }));
  char buffer[2048] = {};
  SendMessageA(GetDlgItem(tip, IDC_TIP_TEXT), WM_GETTEXT, sizeof buffer,
               reinterpret_cast<LPARAM>(buffer));
  EXPECT_EQ(1023u, std::string(buffer).size());
  PostMessageA(tip, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Closed(&run));
}

}  // namespace
}  // namespace pinui_test
