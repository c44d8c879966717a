// GetParam: certificate queries and key-pair generation.
#include <cstring>

#include "common/Log.h"
#include "signbridge/ExportFrame.h"
#include "common/ResultCodes.h"
#include "signbridge/TypeCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

namespace {

constexpr int kQueryTextCapacity = 256;
constexpr int kIndexGenerateKey = 5;
// Index 9 reports its length without the terminating zero.
constexpr int kIndexLengthWithoutZero = 9;

unsigned QueryCertificate(int index, int iKeyType, int iCertType, char* OutInfo, int* OutLen) {
  if (!OutLen) return result::kInvalidArgument;
  char text[kQueryTextCapacity] = {};
  int reported = kQueryTextCapacity;
  if (unsigned nRet = KGetCertInfo(iKeyType, iCertType, index, text, &reported)) return nRet;

  const int needed = index == kIndexLengthWithoutZero ? reported + 1 : reported;
  if (*OutLen < needed) {
    *OutLen = needed;
    return result::kInvalidArgument;
  }
  if (OutInfo && *OutLen > 0) {
    std::size_t copy = strnlen(text, sizeof text - 1) + 1;
    if (copy > static_cast<std::size_t>(*OutLen)) copy = static_cast<std::size_t>(*OutLen);
    std::memcpy(OutInfo, text, copy);
    OutInfo[copy - 1] = '\0';
  }
  *OutLen = reported;
  return result::kSuccess;
}

}  // namespace

extern "C" unsigned int GetParam(int index, int iKeyType, int HashType, int iCertType,
                                 char* OutInfo, int* OutLen) {
  frame::LogStartBanner("GetParam");
  WriteLog(zklog::kLevelExport, "GetParam index=%x,iKeyType=%x,HashType=%x,iCertType=%x", index,
           iKeyType, HashType, iCertType);
  if (OutLen) WriteLog(zklog::kLevelExport, "GetParam *OutLen=%x", *OutLen);

  unsigned nRet;
  bool produced = false;
  if (static_cast<unsigned>(index) > 9) {
    nRet = result::kUnknownIndex;
  } else if (index == 0) {
    nRet = result::kSuccess;
  } else if (index == kIndexGenerateKey) {
    if (!typecode::IsKeyType(iKeyType) || !typecode::IsHashCode(HashType) ||
        !typecode::AlgorithmRuleHolds(iKeyType, HashType)) {
      nRet = result::kInvalidArgument;
    } else {
      nRet = KGenKeyRequest(iKeyType, HashType, iCertType, OutInfo, OutLen);
      produced = true;
    }
  } else {
    nRet = QueryCertificate(index, iKeyType, iCertType, OutInfo, OutLen);
    produced = true;
  }

  const int outLen = OutLen ? *OutLen : 0;
  const bool showText = produced && nRet == result::kSuccess && OutInfo && outLen > 0;
  WriteLog(zklog::kLevelExport, "GetParam nRet=%x,OutLen=%x,OutInfo=%.*s", nRet, outLen,
           showText ? static_cast<int>(strnlen(OutInfo, static_cast<std::size_t>(outLen))) : 0,
           showText ? OutInfo : "");
  frame::LogEndBanner("GetParam");
  return nRet;
}
