// Screenshots of windows, taken by the test's harness outside Wine: the
// program writes a request file into PINUI_SCREENS_DIR and waits until the
// harness has taken the picture and removed the file. Without that
// variable, no screenshot is taken.
#pragma once

#include <windows.h>

namespace pinui_test {

void RequestScreenshot(const char* name, HWND window);

}  // namespace pinui_test
