// InitUsbKey: returns the named key to its issued state.
#include "common/ResultCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

extern "C" unsigned int InitUsbKey(const char* szSerialNumber) {
  if (!szSerialNumber || !*szSerialNumber) return result::kInvalidArgument;
  return InitialiseKeyBySerial(szSerialNumber);
}
