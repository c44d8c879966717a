#include "pinui/text/UiModule.h"

namespace pinui {
namespace {
HINSTANCE uiModule = nullptr;
}  // namespace

void SetUiModule(HINSTANCE module) { uiModule = module; }
HINSTANCE UiModule() { return uiModule; }

}  // namespace pinui
