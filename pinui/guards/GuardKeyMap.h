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

// The guard's decision for a key event anywhere on the desktop. The hook
// sees every key while its field has the focus of its thread, also when
// the dialog is not in the foreground (Windows does not let every process
// take it, so the dialog may sit behind the window the user types into):
// then every key goes on untouched. dialogInForeground: the field's dialog
// is the foreground window.
GuardDecision DecideGuardEvent(bool dialogInForeground, bool keyDown, unsigned virtualKey,
                               bool shiftDown, bool capsLockOn);

}  // namespace pinui
