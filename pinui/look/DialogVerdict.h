// What a modal PIN dialog decided, in a record its caller owns. DialogBox
// also returns 0, which is "done", when it never showed the dialog (an
// owner that is gone) or when its loop was ended from outside (WM_QUIT):
// only the dialog's own decision counts.
#pragma once

#include <windows.h>

namespace pinui {

struct DialogVerdict {
  LPARAM parameter = 0;  // the dialog's own parameter
  bool decided = false;
  INT_PTR result = -1;

  void Decide(INT_PTR value) {
    decided = true;
    result = value;
  }
  // The call's result: the decision, or -1 as for a dialog that could not
  // be created (callers then try once more without an owner).
  INT_PTR Outcome() const { return decided ? result : -1; }
};

}  // namespace pinui
