// Dialog 503: quick login on or off, kept as "AutoOpenWeb" in section
// "TOOLS" of the settings file beside the CSP module.
#pragma once

#include <windows.h>

namespace pinui {

// Reads the CSP's image path (260 bytes) the way the installation check
// does: 0 when it is registered and the file exists.
using ReadImagePathFn = unsigned (*)(char* imagePath);

// 0 saved; 1 cancelled, or the CSP module cannot be found; -1 the dialog
// cannot be created.
INT_PTR ShowQuickLoginDialog(HWND owner, ReadImagePathFn readImagePath);

}  // namespace pinui
