// The test program carries the PIN interface's resources: its own module is
// the interface's module.
#include <windows.h>

#include "pinui/text/UiModule.h"

namespace {
const bool kModuleSet = (pinui::SetUiModule(GetModuleHandleA(nullptr)), true);
}  // namespace
