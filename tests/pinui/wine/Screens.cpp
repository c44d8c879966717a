#include "Screens.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "UiThreadDialog.h"

namespace pinui_test {

void RequestScreenshot(const char* name, HWND window) {
  const char* dir = std::getenv("PINUI_SCREENS_DIR");
  if (dir == nullptr || *dir == '\0' || window == nullptr) return;
  // Let the window finish painting first.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(300);
  RECT r{};
  GetWindowRect(window, &r);
  // A program run once per language names its pictures apart.
  const char* suffix = std::getenv("PINUI_SCREEN_SUFFIX");
  const std::string base = std::string(dir) + "\\" + name + (suffix != nullptr ? suffix : "");
  const std::string partial = base + ".part";
  const std::string request = base + ".request";
  FILE* f = std::fopen(partial.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fclose(f);
  MoveFileExA(partial.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
  WaitUntil([&] { return GetFileAttributesA(request.c_str()) == INVALID_FILE_ATTRIBUTES; },
            15000);
}

}  // namespace pinui_test
