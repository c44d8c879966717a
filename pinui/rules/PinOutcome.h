// What a PIN dialog does after a check or a key answer: the text to show,
// its printf arguments, and whether the dialog ends.
#pragma once

namespace pinui {

// Dialog results shared by the PIN dialogs.
inline constexpr int kDialogStays = -2;  // not a result: the dialog goes on
inline constexpr int kPinDialogDone = 0;
inline constexpr int kPinDialogCancelled = 1;
inline constexpr int kPinDialogLocked = 2;

struct PinOutcome {
  int textId = 0;  // base id of the text to show, 0 for none
  int argCount = 0;
  int args[2] = {0, 0};
  int dialogResult = kDialogStays;
};

inline bool operator==(const PinOutcome& a, const PinOutcome& b) {
  return a.textId == b.textId && a.argCount == b.argCount && a.args[0] == b.args[0] &&
         a.args[1] == b.args[1] && a.dialogResult == b.dialogResult;
}

}  // namespace pinui
