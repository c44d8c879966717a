#include "signbridge/bodies/Bodies.h"

namespace {
// The check results that have a repair.
constexpr unsigned kRepairable[] = {1031, 1063, 1071, 1081, 1102, 1104};
}  // namespace

// The repairs themselves are not built yet: a repairable code reports that
// nothing was repaired.
bool RunEnvironmentRepair(unsigned errorCode, unsigned* result) {
  for (unsigned code : kRepairable) {
    if (code == errorCode) {
      *result = 0;
      return true;
    }
  }
  return false;
}
