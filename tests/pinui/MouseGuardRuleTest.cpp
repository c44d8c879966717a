#include "pinui/guards/MouseGuardRule.h"

#include <gtest/gtest.h>

#include <ios>
#include <ostream>

namespace {

using namespace pinui;

constexpr unsigned kRightButtonDown = 0x0204;
constexpr unsigned kMouseWheel = 0x020A;
constexpr unsigned kNonClientMove = 0x00A0;

struct MouseCase {
  unsigned message;
  unsigned lastPassed;
  bool swallowed;
};

void PrintTo(const MouseCase& c, std::ostream* os) {
  *os << std::hex << "message 0x" << c.message << " after 0x" << c.lastPassed;
}

class MouseGuardOnTarget : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseGuardOnTarget, Decides) {
  const MouseCase& c = GetParam();
  EXPECT_EQ(c.swallowed, MouseGuardSwallows(c.message, true, c.lastPassed));
  // Messages for other windows of the thread always pass.
  EXPECT_FALSE(MouseGuardSwallows(c.message, false, c.lastPassed));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MouseGuardOnTarget,
    ::testing::Values(
        // A move right after a move or a press would drag a selection.
        MouseCase{kMouseMove, kMouseMove, true}, MouseCase{kMouseMove, kLeftButtonDown, true},
        MouseCase{kMouseMove, kLeftButtonUp, false}, MouseCase{kMouseMove, kNoMouseMessage, false},
        MouseCase{kMouseMove, kNonClientMove, false},
        // A press right after a release or a press would start a double click.
        MouseCase{kLeftButtonDown, kLeftButtonUp, true},
        MouseCase{kLeftButtonDown, kLeftButtonDown, true},
        MouseCase{kLeftButtonDown, kMouseMove, false},
        MouseCase{kLeftButtonDown, kNoMouseMessage, false},
        MouseCase{kLeftButtonDoubleClick, kMouseMove, true},
        MouseCase{kLeftButtonDoubleClick, kNoMouseMessage, true},
        MouseCase{kLeftButtonUp, kLeftButtonDown, false},
        MouseCase{kLeftButtonUp, kLeftButtonUp, false},
        MouseCase{kRightButtonDown, kLeftButtonDown, false},
        MouseCase{kMouseWheel, kMouseMove, false}));

// The sequence of a plain click after moving onto the field, then an
// attempt to drag: the click passes, the drag's moves do not.
TEST(MouseGuardSequence, ClickPassesDragDoesNot) {
  unsigned last = kNoMouseMessage;
  auto feed = [&](unsigned message) {
    const bool swallowed = MouseGuardSwallows(message, true, last);
    if (!swallowed) last = message;
    return swallowed;
  };
  EXPECT_FALSE(feed(kMouseMove));
  EXPECT_FALSE(feed(kLeftButtonDown));  // the click places the focus
  EXPECT_TRUE(feed(kMouseMove));        // dragging
  EXPECT_TRUE(feed(kMouseMove));
  EXPECT_FALSE(feed(kLeftButtonUp));
  EXPECT_TRUE(feed(kLeftButtonDown));   // second press of a double click
  EXPECT_TRUE(feed(kLeftButtonDoubleClick));
  EXPECT_FALSE(feed(kLeftButtonUp));
}

}  // namespace
