// Reading what is drawn: the 32-bit pixels of a device context's rectangle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace pinui_test {

// Row by row from the top; 0x00RRGGBB each.
std::vector<std::uint32_t> Pixels(HDC source, int x, int y, int width, int height);

}  // namespace pinui_test
