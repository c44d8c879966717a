// A PIN dialog's on-screen keyboard kept out of sight while the dialog is
// folded, checked by the windows' rectangles and by the screen's pixels.
#pragma once

#include <windows.h>

namespace pinui_test {

// Folded (as the dialog opens): the window ends above the top of every
// on-screen key, and the keys' frame colour shows nowhere in it; unfolded
// (button 607): it holds every key, and their colour shows; folded again:
// its first height. screenName: the pictures' name, suffixed "_folded" and
// "_unfolded".
void ExpectKeysOnlyWhenUnfolded(HWND dialog, const char* screenName);

}  // namespace pinui_test
