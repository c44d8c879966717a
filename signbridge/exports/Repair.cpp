// Repair: puts right what a DriverInfo check found; 1 repaired, 0 not.
#include "common/Log.h"
#include "signbridge/ExportFrame.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

extern "C" unsigned int Repair(int iErrorCode) {
  frame::LogStartBanner("Repair");
  WriteLog(zklog::kLevelExport, "Repair IN iErrorCode=%x", iErrorCode);
  unsigned repaired = 0;
  // A code without a repair ends here, without the end banner.
  if (!RunEnvironmentRepair(static_cast<unsigned>(iErrorCode), &repaired)) return 0;
  frame::LogEndBanner("Repair");
  return repaired;
}
