// The on-screen keyboard of a PIN dialog: 36 character keys whose labels
// are rotated at random, Caps Lock and backspace, built into the lower part
// of the dialog, which folds away until button 607 unfolds it.
#pragma once

#include <windows.h>

namespace pinui {

class SoftKeyboard {
 public:
  // Builds the keys into the dialog, sized from its window rectangle now,
  // and labels them with a new rotation.
  SoftKeyboard(HINSTANCE instance, HWND dialog);
  virtual ~SoftKeyboard();
  SoftKeyboard(const SoftKeyboard&) = delete;
  SoftKeyboard& operator=(const SoftKeyboard&) = delete;

  // A different field takes a new rotation.
  void SetTarget(HWND field);
  // How many characters key clicks may bring into the target.
  void SetMaxLength(unsigned n);
  // Acts on the keys' commands (1001..1038); true when it handled the id.
  bool OnKeyCommand(HWND dialog, int controlId);
  // Paints a key (owner-draw request); ignores other controls.
  void DrawKey(const DRAWITEMSTRUCT* item);
  // Folds or unfolds the dialog.
  void Toggle();
  // A new rotation of the labels.
  void Shuffle();
  // Labels every character key from the rotation and Caps Lock.
  void Relabel();

  bool unfolded() const { return unfolded_; }
  HWND target() const { return target_; }

 private:
  HINSTANCE instance_;
  HWND dialog_;
  HWND target_ = nullptr;
  bool unfolded_ = false;
  RECT fullRect_{};
  RECT foldedRect_{};
};

}  // namespace pinui
