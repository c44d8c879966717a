#include "pinui/guards/MouseGuardRule.h"

namespace pinui {

bool MouseGuardSwallows(unsigned message, bool aimedAtTarget, unsigned lastPassed) {
  if (!aimedAtTarget) return false;
  switch (message) {
    case kMouseMove:  // a drag in progress
      return lastPassed == kMouseMove || lastPassed == kLeftButtonDown;
    case kLeftButtonDown:  // a second press without moving: a double click
      return lastPassed == kLeftButtonUp || lastPassed == kLeftButtonDown;
    case kLeftButtonDoubleClick:
      return true;
    default:
      return false;
  }
}

}  // namespace pinui
