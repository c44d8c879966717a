// DriverInfo: the environment check, one question per index.
#include "common/Log.h"
#include "signbridge/ExportFrame.h"
#include "common/ResultCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

extern "C" unsigned int DriverInfo(int index, char* OutInfo, int* OutLen) {
  frame::LogStartBanner("DriverInfo");
  WriteLog(zklog::kLevelExport, "Index=%x", index);
  unsigned nRet;
  if (static_cast<unsigned>(index) > 13)
    nRet = result::kUnknownIndex;
  else if (index == 0)
    nRet = result::kSuccess;
  else
    nRet = RunEnvironmentCheck(index, OutInfo, OutLen);
  WriteLog(zklog::kLevelExport, "DriverInfo nRet=%x", nRet);
  frame::LogEndBanner("DriverInfo");
  return nRet;
}
