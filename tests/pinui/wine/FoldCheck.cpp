#include "FoldCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ScreenPixels.h"
#include "Screens.h"
#include "pinui/keyboard/KeyboardLayout.h"
#include "pinui/resources/ResourceIds.h"

namespace pinui_test {
namespace {

// The keys' frame and label colour, RGB(0,134,209), as a 32-bit DIB pixel.
constexpr std::uint32_t kKeyColour = 0x000086D1;

// Pixels of the window's rectangle on the screen with the keys' colour.
int KeyColouredPixels(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  const std::vector<std::uint32_t> pixels = Pixels(screen, r.left, r.top, width, height);
  ReleaseDC(nullptr, screen);
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                        [](std::uint32_t pixel) { return (pixel & 0xFFFFFF) == kKeyColour; }));
}

RECT KeysExtent(HWND dialog) {
  RECT extent{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  for (int id = pinui::kFirstCharacterKey; id <= pinui::kBackspaceKey; ++id) {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(GetDlgItem(dialog, id), &r)) << "key " << id;
    extent.left = std::min(extent.left, r.left);
    extent.top = std::min(extent.top, r.top);
    extent.right = std::max(extent.right, r.right);
    extent.bottom = std::max(extent.bottom, r.bottom);
  }
  return extent;
}

}  // namespace

void ExpectKeysOnlyWhenUnfolded(HWND dialog, const char* screenName) {
  const std::string name(screenName);
  RECT folded{};
  GetWindowRect(dialog, &folded);
  const RECT keys = KeysExtent(dialog);
  EXPECT_LE(folded.bottom, keys.top) << "folded, the window reaches "
                                     << folded.bottom - keys.top << " pixels into the keyboard";
  RequestScreenshot((name + "_folded").c_str(), dialog);
  EXPECT_EQ(0, KeyColouredPixels(dialog)) << "the keys' colour shows in the folded dialog";

  SendMessageA(dialog, WM_COMMAND, IDC_KEYBOARD_TOGGLE, 0);
  RECT full{};
  GetWindowRect(dialog, &full);
  EXPECT_EQ(folded.top, full.top);
  EXPECT_GE(full.bottom, keys.bottom) << "unfolded, every key is inside the window";
  RequestScreenshot((name + "_unfolded").c_str(), dialog);
  // The colour is there to be seen once the keys are.
  EXPECT_GT(KeyColouredPixels(dialog), 0);

  SendMessageA(dialog, WM_COMMAND, IDC_KEYBOARD_TOGGLE, 0);
  RECT again{};
  GetWindowRect(dialog, &again);
  EXPECT_EQ(folded.bottom - folded.top, again.bottom - again.top);
}

}  // namespace pinui_test
