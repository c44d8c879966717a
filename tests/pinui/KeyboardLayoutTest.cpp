#include "pinui/keyboard/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pinui {

void PrintTo(const KeyRect& r, std::ostream* os) {
  *os << '(' << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ')';
}

namespace {

struct ScaleCase {
  int width;
  int quarters;
};

class KeyboardScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(KeyboardScale, ByDialogWidth) {
  EXPECT_EQ(GetParam().quarters, KeyboardScaleQuarters(GetParam().width));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, KeyboardScale,
                         ::testing::Values(ScaleCase{0, 4}, ScaleCase{404, 4}, ScaleCase{450, 4},
                                           ScaleCase{451, 5}, ScaleCase{540, 5},
                                           ScaleCase{541, 6}, ScaleCase{630, 6},
                                           ScaleCase{631, 7}, ScaleCase{720, 7},
                                           ScaleCase{721, 8}, ScaleCase{2000, 8}));

struct GeometryCase {
  int width, height;
  // Expected rectangles, worked out by hand from the scale b:
  // x0 = (W - trunc(358b)) / 2 - 1, y0 = H - trunc(130b).
  KeyRect first, tenth, eleventh, row2Last, row3First, row3Last, caps, backspace;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.width << 'x' << c.height; }

class KeyboardGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(KeyboardGeometry, KeysAtEachScale) {
  const GeometryCase& c = GetParam();
  EXPECT_EQ(c.first, KeyboardKeyRect(1001, c.width, c.height));
  EXPECT_EQ(c.tenth, KeyboardKeyRect(1010, c.width, c.height));
  EXPECT_EQ(c.eleventh, KeyboardKeyRect(1011, c.width, c.height));
  EXPECT_EQ(c.row2Last, KeyboardKeyRect(1029, c.width, c.height));
  EXPECT_EQ(c.row3First, KeyboardKeyRect(1030, c.width, c.height));
  EXPECT_EQ(c.row3Last, KeyboardKeyRect(1036, c.width, c.height));
  EXPECT_EQ(c.caps, KeyboardKeyRect(1037, c.width, c.height));
  EXPECT_EQ(c.backspace, KeyboardKeyRect(1038, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Scales, KeyboardGeometry,
    ::testing::Values(
        // b = 1: x0 = (410 - 358) / 2 - 1 = 25, y0 = 400 - 130 = 270.
        GeometryCase{410, 400, {25, 270, 34, 28}, {349, 270, 34, 28}, {25, 300, 34, 28},
                     {313, 330, 34, 28}, {25, 360, 34, 28}, {241, 360, 34, 28},
                     {277, 360, 106, 28}, {349, 330, 34, 28}},
        // b = 1.25: trunc(447.5) = 447, x0 = (500 - 447) / 2 - 1 = 25; trunc(162.5) = 162.
        // Column 9: trunc(405) = 405; row 3: trunc(112.5) = 112; caps width trunc(132.5) = 132.
        GeometryCase{500, 600, {25, 438, 42, 35}, {430, 438, 42, 35}, {25, 475, 42, 35},
                     {385, 513, 42, 35}, {25, 550, 42, 35}, {295, 550, 42, 35},
                     {340, 550, 132, 35}, {430, 513, 42, 35}},
        // b = 1.5: x0 = (600 - 537) / 2 - 1 = 30, y0 = 500 - 195 = 305.
        GeometryCase{600, 500, {30, 305, 51, 42}, {516, 305, 51, 42}, {30, 350, 51, 42},
                     {462, 395, 51, 42}, {30, 440, 51, 42}, {354, 440, 51, 42},
                     {408, 440, 159, 42}, {516, 395, 51, 42}},
        // b = 1.75: trunc(626.5) = 626, x0 = (700 - 626) / 2 - 1 = 36; trunc(227.5) = 227.
        GeometryCase{700, 700, {36, 473, 59, 49}, {603, 473, 59, 49}, {36, 525, 59, 49},
                     {540, 578, 59, 49}, {36, 630, 59, 49}, {414, 630, 59, 49},
                     {477, 630, 185, 49}, {603, 578, 59, 49}},
        // b = 2: x0 = (800 - 716) / 2 - 1 = 41, y0 = 700 - 260 = 440.
        GeometryCase{800, 700, {41, 440, 68, 56}, {689, 440, 68, 56}, {41, 500, 68, 56},
                     {617, 560, 68, 56}, {41, 620, 68, 56}, {473, 620, 68, 56},
                     {545, 620, 212, 56}, {689, 560, 68, 56}},
        // A dialog narrower than the keyboard: the division truncates toward zero,
        // x0 = (355 - 358) / 2 - 1 = -1 - 1 = -2.
        GeometryCase{355, 130, {-2, 0, 34, 28}, {322, 0, 34, 28}, {-2, 30, 34, 28},
                     {286, 60, 34, 28}, {-2, 90, 34, 28}, {214, 90, 34, 28},
                     {250, 90, 106, 28}, {322, 60, 34, 28}}));

TEST(KeyboardGeometry, RowsHoldTenTenNineSeven) {
  std::vector<int> perRow(4, 0);
  const int y0 = KeyboardKeyRect(1001, 410, 400).y;
  for (int id = 1001; id <= 1036; ++id) {
    const int row = (KeyboardKeyRect(id, 410, 400).y - y0) / 30;
    ASSERT_GE(row, 0);
    ASSERT_LT(row, 4);
    ++perRow[row];
  }
  EXPECT_EQ((std::vector<int>{10, 10, 9, 7}), perRow);
}

TEST(KeyLabels, RotationZeroIsDigitsThenLetters) {
  std::string lower, upper;
  for (int k = 0; k < kCharacterKeyCount; ++k) {
    lower += KeyLabel(k, 0, false);
    upper += KeyLabel(k, 0, true);
  }
  EXPECT_EQ("1234567890abcdefghijklmnopqrstuvwxyz", lower);
  EXPECT_EQ("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ", upper);
}

TEST(KeyLabels, RotationShiftsEveryLabelAndKeepsThemAll) {
  for (int r = 0; r < kCharacterKeyCount; ++r) {
    std::set<char> seen;
    for (int k = 0; k < kCharacterKeyCount; ++k) seen.insert(KeyLabel(k, r, false));
    EXPECT_EQ(36u, seen.size()) << "rotation " << r;
  }
  EXPECT_EQ('1', KeyLabel(35, 1, false));  // wraps to the start
  EXPECT_EQ('a', KeyLabel(0, 10, false));
  EXPECT_EQ('z', KeyLabel(25, 10, false));
  EXPECT_EQ('0', KeyLabel(0, 9, false));
  EXPECT_EQ('k', KeyLabel(7, 13, false));
}

TEST(KeyLabels, CapsLockChangesCaseWithoutMovingLabels) {
  for (int r : {0, 7, 35}) {
    for (int k = 0; k < kCharacterKeyCount; ++k) {
      const char lower = KeyLabel(k, r, false);
      const char upper = KeyLabel(k, r, true);
      if (lower >= 'a' && lower <= 'z')
        EXPECT_EQ(lower - 'a' + 'A', upper) << "key " << k << " rotation " << r;
      else
        EXPECT_EQ(lower, upper) << "digits have no case";
    }
  }
}

TEST(DrawRotation, RejectsTheBiasedTopBytes) {
  std::vector<int> bytes{255, 252, 253, 254, 251};
  std::size_t next = 0;
  EXPECT_EQ(251 % 36, DrawRotation([&] { return bytes[next++]; }));
  EXPECT_EQ(5u, next) << "bytes 252..255 are drawn again";
  next = 0;
  bytes = {0, 35, 36, 71};
  EXPECT_EQ(0, DrawRotation([&] { return bytes[next++]; }));
  EXPECT_EQ(35, DrawRotation([&] { return bytes[next++]; }));
  EXPECT_EQ(0, DrawRotation([&] { return bytes[next++]; }));
  EXPECT_EQ(35, DrawRotation([&] { return bytes[next++]; }));
}

}  // namespace
}  // namespace pinui
