#include <gtest/gtest.h>

#include <ios>
#include <ostream>

#include "pinui/keyboard/KeyboardLayout.h"
#include "pinui/look/DialogGeometry.h"
#include "pinui/look/TipStyle.h"

namespace pinui {

void PrintTo(const ScreenPoint& p, std::ostream* os) { *os << '(' << p.x << ',' << p.y << ')'; }

namespace {

struct StyleCase {
  unsigned style;
  TipIcon icon;
  bool cancel;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << "style 0x" << std::hex << c.style; }

class TipStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(TipStyles, IconAndButtons) {
  EXPECT_EQ(GetParam().icon, TipIconForStyle(GetParam().style));
  EXPECT_EQ(GetParam().cancel, TipHasCancel(GetParam().style));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, TipStyles,
    ::testing::Values(StyleCase{0x00, TipIcon::Information, false},
                      StyleCase{0x01, TipIcon::Information, true},
                      StyleCase{0x80, TipIcon::Success, false},
                      StyleCase{0x81, TipIcon::Success, true},
                      StyleCase{0x10, TipIcon::Stop, false},
                      StyleCase{0x20, TipIcon::Question, false},
                      StyleCase{0x30, TipIcon::Exclamation, false},
                      StyleCase{0x40, TipIcon::Exclamation, false},
                      StyleCase{0x41, TipIcon::Exclamation, true},
                      StyleCase{0x90, TipIcon::Stop, false},      // stop wins over success
                      StyleCase{0xA0, TipIcon::Question, false},  // question wins over success
                      StyleCase{0xC0, TipIcon::Exclamation, false},
                      StyleCase{0x0E, TipIcon::Information, false},
                      StyleCase{0x100, TipIcon::Information, false}));

TEST(CentredOrigin, HalvesEachSizeByIntegerDivision) {
  // Owner 1024 x 768 at the origin; dialog 405 x 211 anywhere.
  EXPECT_EQ((ScreenPoint{512 - 202, 384 - 105}),
            CentredOrigin({0, 0, 1024, 768}, {50, 60, 455, 271}));
  // An owner away from the origin, odd sizes on both sides.
  EXPECT_EQ((ScreenPoint{101 + 150 - 50, 203 + 50 - 25}),
            CentredOrigin({101, 203, 402, 304}, {0, 0, 101, 51}));
  // A dialog larger than its owner goes above and left of it.
  EXPECT_EQ((ScreenPoint{10 + 50 - 100, 10 + 50 - 100}),
            CentredOrigin({10, 10, 110, 110}, {0, 0, 200, 200}));
}

TEST(FoldedHeight, DownToTheMarkerPlusTheRightMargin) {
  // Dialog 410 wide at (300, 200); marker 600 ends at y 380, 4 pixels left
  // of the dialog's right edge.
  EXPECT_EQ(180 + 4, FoldedHeight({300, 200, 710, 600}, {303, 240, 706, 380}));
  EXPECT_EQ(100, FoldedHeight({0, 0, 400, 400}, {0, 10, 400, 100}));
}

// The change dialog as the two languages' dialog units make it (window
// 427 high, client 3 pixels in, marker 600 ending at client y 266 or 267):
// 410 wide, the keys (scale 1) start 28 pixels below the fold; 468 wide,
// they scale by 1.25 and their top row reaches 5 pixels above the marker's
// fold, which then stops at the keys.
TEST(FoldedHeightAboveKeyboard, NeverReachesIntoTheKeys) {
  struct FoldCase {
    ScreenRect dialog;
    ScreenRect marker;
    long expected;
  };
  const FoldCase cases[] = {
      {{300, 200, 710, 627}, {303, 223, 707, 469}, 272},
      {{278, 200, 746, 627}, {281, 223, 743, 470}, 268},
  };
  for (const FoldCase& c : cases) {
    const long width = c.dialog.right - c.dialog.left, height = c.dialog.bottom - c.dialog.top;
    const long keysTop =
        c.dialog.top + 3 + KeyboardKeyRect(kFirstCharacterKey, static_cast<int>(width),
                                           static_cast<int>(height)).y;
    EXPECT_EQ(c.expected, FoldedHeightAboveKeyboard(c.dialog, c.marker, keysTop)) << width;
    EXPECT_LE(c.dialog.top + c.expected, keysTop) << width;
  }
  // Keys below the marker's fold leave it as it is.
  EXPECT_EQ(FoldedHeight({0, 0, 400, 400}, {0, 10, 400, 100}),
            FoldedHeightAboveKeyboard({0, 0, 400, 400}, {0, 10, 400, 100}, 101));
  EXPECT_EQ(90, FoldedHeightAboveKeyboard({0, 0, 400, 400}, {0, 10, 400, 100}, 90));
}

TEST(LoneOkPosition, CentredInTheFrameFiveAboveItsBottom) {
  EXPECT_EQ((ScreenPoint{(404 - 87) / 2, 170 - 5}), LoneOkPosition(404, 170, 87));
  EXPECT_EQ((ScreenPoint{(405 - 88) / 2, 0}), LoneOkPosition(405, 5, 88));
}

TEST(KeyPictureOrigin, CentredAcrossAndLoweredByTheScaledMargin) {
  // Dialog 390 wide at x 200; picture 150 x 100; anchor top at y 400:
  // x = 200 + 240 / 2, y = 400 + 240 * 100 / 300.
  EXPECT_EQ((ScreenPoint{320, 480}), KeyPictureOrigin({200, 100, 590, 500}, 400, 150, 100));
  // Integer divisions: 391 - 150 = 241; 241 / 2 = 120; 241 * 99 / 300 = 79.
  EXPECT_EQ((ScreenPoint{320, 479}), KeyPictureOrigin({200, 100, 591, 500}, 400, 150, 99));
}

TEST(DpiScaled, TruncatesTheScaledLength) {
  struct Row {
    long length;
    int dpi;
    long scaled;
  };
  for (const Row& r : {Row{97, 96, 97}, Row{11, 120, 13}, Row{97, 120, 121}, Row{132, 144, 198},
                       Row{14, 144, 21}, Row{97, 72, 72}})
    EXPECT_EQ(r.scaled, DpiScaled(r.length, r.dpi)) << r.length << " at " << r.dpi;
}

}  // namespace
}  // namespace pinui
