#include "pinui/guards/GuardKeyMap.h"

#include <gtest/gtest.h>

#include <ios>
#include <ostream>

namespace {

using pinui::DecideGuardKey;
using pinui::GuardAction;

struct KeyCase {
  unsigned vk;
  bool shift;
  bool caps;
  GuardAction action;
  char character;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << "vk 0x" << std::hex << c.vk << (c.shift ? " +Shift" : "") << (c.caps ? " +Caps" : "");
}

constexpr auto kPass = GuardAction::PassOn;
constexpr auto kDeliver = GuardAction::Deliver;
constexpr auto kSwallow = GuardAction::Swallow;

class GuardKeyDown : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GuardKeyDown, Decides) {
  const KeyCase& c = GetParam();
  const pinui::GuardDecision d = DecideGuardKey(true, c.vk, c.shift, c.caps);
  EXPECT_EQ(c.action, d.action);
  if (c.action == kDeliver) {
    EXPECT_EQ(c.character, d.character);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PassThrough, GuardKeyDown,
    ::testing::Values(KeyCase{0x09, false, false, kPass, 0},   // Tab
                      KeyCase{0x0D, false, false, kPass, 0},   // Enter
                      KeyCase{0x10, false, false, kPass, 0},   // Shift
                      KeyCase{0xA0, true, false, kPass, 0},    // left Shift
                      KeyCase{0xA1, true, false, kPass, 0},    // right Shift
                      KeyCase{0x14, false, true, kPass, 0},    // Caps Lock
                      KeyCase{0x90, false, false, kPass, 0},   // Num Lock
                      KeyCase{0x6C, false, false, kPass, 0})); // separator

INSTANTIATE_TEST_SUITE_P(
    Delivered, GuardKeyDown,
    ::testing::Values(
        KeyCase{0x08, false, false, kDeliver, '\b'}, KeyCase{0x20, true, false, kDeliver, ' '},
        KeyCase{'0', false, false, kDeliver, '0'}, KeyCase{'9', false, true, kDeliver, '9'},
        KeyCase{'0', true, false, kDeliver, ')'}, KeyCase{'1', true, false, kDeliver, '!'},
        KeyCase{'2', true, false, kDeliver, '@'}, KeyCase{'3', true, false, kDeliver, '#'},
        KeyCase{'4', true, false, kDeliver, '$'}, KeyCase{'5', true, false, kDeliver, '%'},
        KeyCase{'6', true, false, kDeliver, '^'}, KeyCase{'7', true, false, kDeliver, '&'},
        KeyCase{'8', true, false, kDeliver, '*'}, KeyCase{'9', true, true, kDeliver, '('},
        // Letters: Shift inverts Caps Lock.
        KeyCase{'A', false, false, kDeliver, 'a'}, KeyCase{'Z', true, false, kDeliver, 'Z'},
        KeyCase{'Q', false, true, kDeliver, 'Q'}, KeyCase{'Q', true, true, kDeliver, 'q'},
        // Keypad.
        KeyCase{0x60, false, false, kDeliver, '0'}, KeyCase{0x69, true, false, kDeliver, '9'},
        KeyCase{0x6B, false, false, kDeliver, '+'}, KeyCase{0x6D, false, false, kDeliver, '-'},
        KeyCase{0x6E, false, false, kDeliver, '.'}, KeyCase{0x6F, false, false, kDeliver, '/'},
        // Punctuation, plain and shifted.
        KeyCase{0xBA, false, false, kDeliver, ';'}, KeyCase{0xBA, true, false, kDeliver, ':'},
        KeyCase{0xBB, false, false, kDeliver, '='}, KeyCase{0xBB, true, false, kDeliver, '+'},
        KeyCase{0xBC, false, false, kDeliver, ','}, KeyCase{0xBC, true, false, kDeliver, '<'},
        KeyCase{0xBD, false, false, kDeliver, '-'}, KeyCase{0xBD, true, false, kDeliver, '_'},
        KeyCase{0xBE, false, false, kDeliver, '.'}, KeyCase{0xBE, true, false, kDeliver, '>'},
        KeyCase{0xBF, false, false, kDeliver, '/'}, KeyCase{0xBF, true, false, kDeliver, '?'},
        KeyCase{0xC0, false, false, kDeliver, '`'}, KeyCase{0xC0, true, false, kDeliver, '~'},
        KeyCase{0xDB, false, false, kDeliver, '['}, KeyCase{0xDB, true, false, kDeliver, '{'},
        KeyCase{0xDC, false, false, kDeliver, '\\'}, KeyCase{0xDC, true, false, kDeliver, '|'},
        KeyCase{0xDD, false, false, kDeliver, ']'}, KeyCase{0xDD, true, false, kDeliver, '}'},
        KeyCase{0xDE, false, false, kDeliver, '\''}, KeyCase{0xDE, true, false, kDeliver, '"'}));

INSTANTIATE_TEST_SUITE_P(
    Swallowed, GuardKeyDown,
    ::testing::Values(KeyCase{0x25, false, false, kSwallow, 0},   // left arrow
                      KeyCase{0x27, false, false, kSwallow, 0},   // right arrow
                      KeyCase{0x24, false, false, kSwallow, 0},   // Home
                      KeyCase{0x23, false, false, kSwallow, 0},   // End
                      KeyCase{0x2D, false, false, kSwallow, 0},   // Insert
                      KeyCase{0x2E, false, false, kSwallow, 0},   // Delete
                      KeyCase{0x70, false, false, kSwallow, 0},   // F1
                      KeyCase{0x11, false, false, kSwallow, 0},   // Ctrl
                      KeyCase{0xA2, false, false, kSwallow, 0},   // left Ctrl
                      KeyCase{0x12, false, false, kSwallow, 0},   // Alt
                      KeyCase{0x5B, false, false, kSwallow, 0},   // left Windows key
                      KeyCase{0x5C, false, false, kSwallow, 0},   // right Windows key
                      KeyCase{0x6A, false, false, kSwallow, 0},   // keypad multiply
                      KeyCase{0x1B, false, false, kSwallow, 0},   // Esc
                      KeyCase{0x2F, false, false, kSwallow, 0},   // just below '0'
                      KeyCase{0x3A, false, false, kSwallow, 0},   // just above '9'
                      KeyCase{0x40, false, false, kSwallow, 0},   // just below 'A'
                      KeyCase{0x5B, true, false, kSwallow, 0},    // just above 'Z'
                      KeyCase{0xC1, false, false, kSwallow, 0},   // between the OEM ranges
                      KeyCase{0xDF, false, false, kSwallow, 0},   // OEM 8
                      KeyCase{0xE2, false, false, kSwallow, 0})); // OEM 102

struct OtherMessageCase {
  unsigned vk;
  GuardAction action;
};

void PrintTo(const OtherMessageCase& c, std::ostream* os) { *os << "vk 0x" << std::hex << c.vk; }

class GuardOtherMessages : public ::testing::TestWithParam<OtherMessageCase> {};

// Key-ups and system keys: the pass-through keys go on, everything else,
// a typed character's own key-up included, is swallowed.
TEST_P(GuardOtherMessages, PassOnlyTheEightKeys) {
  const OtherMessageCase& c = GetParam();
  EXPECT_EQ(c.action, DecideGuardKey(false, c.vk, false, false).action);
  EXPECT_EQ(c.action, DecideGuardKey(false, c.vk, true, true).action);
}

INSTANTIATE_TEST_SUITE_P(
    KeyUpsAndSystemKeys, GuardOtherMessages,
    ::testing::Values(OtherMessageCase{0x09, kPass}, OtherMessageCase{0x0D, kPass},
                      OtherMessageCase{0x10, kPass}, OtherMessageCase{0xA0, kPass},
                      OtherMessageCase{0xA1, kPass}, OtherMessageCase{0x14, kPass},
                      OtherMessageCase{0x90, kPass}, OtherMessageCase{0x6C, kPass},
                      OtherMessageCase{'A', kSwallow}, OtherMessageCase{'5', kSwallow},
                      OtherMessageCase{0x08, kSwallow}, OtherMessageCase{0x20, kSwallow},
                      OtherMessageCase{0x12, kSwallow}, OtherMessageCase{0x73, kSwallow},
                      OtherMessageCase{0x25, kSwallow}));

struct ForegroundCase {
  bool keyDown;
  unsigned vk;
  bool shift;
  GuardAction inForeground;
  char character;
};

void PrintTo(const ForegroundCase& c, std::ostream* os) {
  *os << (c.keyDown ? "down" : "up") << " vk 0x" << std::hex << c.vk << (c.shift ? " +Shift" : "");
}

class GuardForeground : public ::testing::TestWithParam<ForegroundCase> {};

// The guard takes keys only while the field's dialog is the foreground
// window; behind another window every key, of every kind, goes on.
TEST_P(GuardForeground, TakesKeysOnlyInTheForeground) {
  const ForegroundCase& c = GetParam();
  for (bool caps : {false, true}) {
    const pinui::GuardDecision front =
        pinui::DecideGuardEvent(true, c.keyDown, c.vk, c.shift, caps);
    EXPECT_EQ(c.inForeground, front.action) << caps;
    if (c.inForeground == kDeliver && !caps) {
      EXPECT_EQ(c.character, front.character);
    }
    EXPECT_EQ(kPass, pinui::DecideGuardEvent(false, c.keyDown, c.vk, c.shift, caps).action) << caps;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, GuardForeground,
    ::testing::Values(ForegroundCase{true, 'A', false, kDeliver, 'a'},
                      ForegroundCase{true, 'A', true, kDeliver, 'A'},
                      ForegroundCase{true, '7', false, kDeliver, '7'},
                      ForegroundCase{true, 0x08, false, kDeliver, '\b'},  // Backspace
                      ForegroundCase{true, 0xBA, true, kDeliver, ':'},
                      ForegroundCase{true, 0x0D, false, kPass, 0},         // Enter
                      ForegroundCase{true, 0x09, false, kPass, 0},         // Tab
                      ForegroundCase{true, 0x25, false, kSwallow, 0},      // left arrow
                      ForegroundCase{true, 0x5B, false, kSwallow, 0},      // Windows key
                      ForegroundCase{true, 0x1B, false, kSwallow, 0},      // Esc
                      ForegroundCase{false, 'A', false, kSwallow, 0},      // its key-up
                      ForegroundCase{false, 0x10, false, kPass, 0}));      // Shift up

}  // namespace
