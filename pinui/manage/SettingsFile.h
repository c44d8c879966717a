// The product's settings file beside the CSP module, which holds the
// quick-login switch.
#pragma once

#include <cstddef>

namespace pinui {

inline constexpr char kQuickLoginSection[] = "TOOLS";
inline constexpr char kQuickLoginKey[] = "AutoOpenWeb";

// The settings file's path from the CSP's image path: its last four
// characters (".dll") off, then a trailing "64" off, then "s.ini" on, so the
// 32-bit and the 64-bit module name the same file. False when the image
// path is shorter than four characters or the result does not fit.
bool SettingsFileFromImagePath(const char* imagePath, char* settingsPath, std::size_t capacity);

// "AutoOpenWeb" as read: on when its low byte is 1.
bool QuickLoginOn(unsigned value);

}  // namespace pinui
