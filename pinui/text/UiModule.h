// The module whose resources the PIN interface uses: SignBridge sets its
// own handle when it is mapped; test programs set theirs.
#pragma once

#include <windows.h>

namespace pinui {

void SetUiModule(HINSTANCE module);
HINSTANCE UiModule();

}  // namespace pinui
