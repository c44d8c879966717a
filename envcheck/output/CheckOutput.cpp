#include "envcheck/output/CheckOutput.h"

#include <cstring>

#include "common/ResultCodes.h"

namespace envcheck {

unsigned TerminatedTextOut(const char* text, char* outInfo, int* outLen, unsigned tooSmall) {
  const int length = static_cast<int>(std::strlen(text));
  if (outInfo == nullptr) {
    *outLen = length + 1;
    return result::kSuccess;
  }
  if (*outLen < length + 1) {
    *outLen = length + 1;
    return tooSmall;
  }
  std::memcpy(outInfo, text, static_cast<std::size_t>(length) + 1);
  *outLen = length;
  return result::kSuccess;
}

unsigned CheckSerialRequest(const char* outInfo, int* outLen, bool* answered) {
  *answered = true;
  if (outLen == nullptr) return result::kOutLenMissing;
  if (outInfo == nullptr) {
    *outLen = kSerialBufferMinimum;
    return result::kSuccess;
  }
  if (*outLen < kSerialBufferMinimum) {
    *outLen = kSerialBufferMinimum;
    return result::kOutInfoTooSmall;
  }
  *answered = false;
  return result::kSuccess;
}

unsigned SerialTextOut(const char* serial, char* outInfo, int* outLen) {
  const int length = static_cast<int>(std::strlen(serial));
  if (*outLen < length) {
    *outLen = length;
    return result::kInvalidArgument;
  }
  std::memcpy(outInfo, serial, static_cast<std::size_t>(length));
  *outLen = length;
  return result::kSuccess;
}

}  // namespace envcheck
