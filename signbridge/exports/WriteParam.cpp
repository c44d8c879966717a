// WriteParam: installs an issued certificate.
#include "common/Log.h"
#include "signbridge/ExportFrame.h"
#include "common/ResultCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

extern "C" unsigned int WriteParam(int index, int iKeyType, int iCertType, const char* DataInfo,
                                   int DataLen) {
  frame::LogStartBanner("WriteParam");
  WriteLog(zklog::kLevelExport, "WriteParam index=%x,iKeyType=%x,iCertType=%x", index, iKeyType,
           iCertType);
  if (frame::HexText data = frame::HexOfData(DataInfo, DataLen > 0 ? DataLen : 0))
    WriteLog(zklog::kLevelExport, "WriteParam DataLen=%x,DataInfo=%s", DataLen, data.get());

  unsigned nRet;
  if (index != 1 && index != 2) {
    nRet = result::kUnknownIndex;
  } else if (static_cast<unsigned>(iKeyType) > 2 || static_cast<unsigned>(iCertType) > 3) {
    nRet = result::kInvalidArgument;
  } else if (DataLen < 0 || (!DataInfo && DataLen != 0)) {
    nRet = result::kInvalidArgument;
  } else {
    nRet = KWriteCert(iKeyType, iCertType, DataInfo, DataLen);
  }
  WriteLog(zklog::kLevelExport, "WriteParam nRet=%x", nRet);
  frame::LogEndBanner("WriteParam");
  return nRet;
}
