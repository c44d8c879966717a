// How the management operations open their dialogs: over the foreground
// window, and once more without an owner when the dialog cannot be created
// there; the second result counts.
#pragma once

#include <windows.h>

namespace pinui {

inline constexpr INT_PTR kDialogNotCreated = -1;

template <typename Open>
INT_PTR OverForegroundWindow(Open open) {
  const INT_PTR result = open(GetForegroundWindow());
  return result == kDialogNotCreated ? open(nullptr) : result;
}

}  // namespace pinui
