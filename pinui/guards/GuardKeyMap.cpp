#include "pinui/guards/GuardKeyMap.h"

namespace pinui {
namespace {

// Virtual-key codes (the values of the Windows headers).
enum : unsigned {
  kBack = 0x08,
  kTab = 0x09,
  kReturn = 0x0D,
  kShift = 0x10,
  kCapital = 0x14,
  kSpace = 0x20,
  kDigit0 = 0x30,
  kDigit9 = 0x39,
  kLetterA = 0x41,
  kLetterZ = 0x5A,
  kNumpad0 = 0x60,
  kNumpad9 = 0x69,
  kAdd = 0x6B,
  kSeparator = 0x6C,
  kSubtract = 0x6D,
  kDecimal = 0x6E,
  kDivide = 0x6F,
  kNumLock = 0x90,
  kLeftShift = 0xA0,
  kRightShift = 0xA1,
};

// Keys left to the system: Tab moves the focus, Enter presses the default
// button, the others only change the state the guard reads.
bool IsPassThrough(unsigned vk) {
  switch (vk) {
    case kTab:
    case kReturn:
    case kShift:
    case kLeftShift:
    case kRightShift:
    case kCapital:
    case kNumLock:
    case kSeparator:
      return true;
    default:
      return false;
  }
}

// The US layout's shifted top row, indexed by digit.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

struct Punctuation {
  unsigned vk;
  char plain;
  char shifted;
};

constexpr Punctuation kPunctuation[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
    {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
    {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};

GuardDecision Deliver(char c) { return {GuardAction::Deliver, c}; }

// The character a key-down delivers, or 0 for a key that delivers nothing.
char CharacterOf(unsigned vk, bool shiftDown, bool capsLockOn) {
  if (vk == kBack) return '\b';
  if (vk == kSpace) return ' ';
  if (vk >= kDigit0 && vk <= kDigit9)
    return shiftDown ? kShiftedDigits[vk - kDigit0] : static_cast<char>('0' + (vk - kDigit0));
  if (vk >= kLetterA && vk <= kLetterZ) {
    // Shift inverts Caps Lock.
    const bool lower = capsLockOn == shiftDown;
    return static_cast<char>((lower ? 'a' : 'A') + (vk - kLetterA));
  }
  if (vk >= kNumpad0 && vk <= kNumpad9) return static_cast<char>('0' + (vk - kNumpad0));
  switch (vk) {
    case kAdd:
      return '+';
    case kSubtract:
      return '-';
    case kDecimal:
      return '.';
    case kDivide:
      return '/';
    default:
      break;
  }
  for (const Punctuation& p : kPunctuation)
    if (p.vk == vk) return shiftDown ? p.shifted : p.plain;
  return 0;
}

}  // namespace

GuardDecision DecideGuardKey(bool keyDown, unsigned virtualKey, bool shiftDown, bool capsLockOn) {
  if (IsPassThrough(virtualKey)) return {GuardAction::PassOn, 0};
  if (!keyDown) return {GuardAction::Swallow, 0};
  const char c = CharacterOf(virtualKey, shiftDown, capsLockOn);
  if (c == 0) return {GuardAction::Swallow, 0};
  return Deliver(c);
}

GuardDecision DecideGuardEvent(bool dialogInForeground, bool keyDown, unsigned virtualKey,
                               bool shiftDown, bool capsLockOn) {
  if (!dialogInForeground) return {GuardAction::PassOn, 0};
  return DecideGuardKey(keyDown, virtualKey, shiftDown, capsLockOn);
}

}  // namespace pinui
