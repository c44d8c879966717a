// Manage: the PIN and certificate management operations.
#include "common/Log.h"
#include "signbridge/ExportFrame.h"
#include "common/ResultCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

extern "C" unsigned int Manage(int index, int iKeyType, int iCertType) {
  frame::LogManageStartBanner();
  WriteLog(zklog::kLevelExport, "Manage index=%x,iKeyType=%x,iCertType=%x", index, iKeyType,
           iCertType);
  unsigned nRet;
  if (index == 0)
    nRet = result::kSuccess;
  else if (index >= 1 && index <= 5)
    nRet = RunManageOperation(index, iKeyType, iCertType);
  else
    nRet = result::kUnknownIndex;
  WriteLog(zklog::kLevelExport, "Manage nRet=%x", nRet);
  frame::LogEndBanner("Manage");
  return nRet;
}
