// What the keyboard guard does with one physical key event while a PIN
// field has the focus: pass it on, swallow it, or swallow it and hand the
// field one character.
#pragma once

namespace pinui {

enum class GuardAction { PassOn, Deliver, Swallow };

struct GuardDecision {
  GuardAction action;
  char character;  // for Deliver
};

// keyDown: a key-down message (not a system key, not a key-up).
// virtualKey: the event's virtual-key code; shiftDown: the asynchronous
// state of Shift; capsLockOn: the toggle state of Caps Lock.
GuardDecision DecideGuardKey(bool keyDown, unsigned virtualKey, bool shiftDown, bool capsLockOn);

}  // namespace pinui
