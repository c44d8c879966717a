// CryptSign and PerformanceCryptSign: detached signatures handed back in a
// buffer that only FreeMemory releases.
#include <cstdlib>
#include <cstring>

#include "common/Log.h"
#include "common/platform/Platform.h"
#include "signbridge/ExportFrame.h"
#include "common/ResultCodes.h"
#include "signbridge/TypeCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/include/SignBridge.h"

namespace {

constexpr unsigned kSignatureCapacity = 8196;
constexpr std::size_t kPinBufferSize = 64;
constexpr std::size_t kPinMinLength = 6;
constexpr std::size_t kPinMaxLength = 16;

// Copies the signature text into a caller-owned buffer. The out-arguments are
// written only when the whole result can be handed over.
bool HandBackSignature(const char* signature, unsigned int length, char** ppSignature,
                       unsigned int* pdwSignatureSize) {
  if (!ppSignature || !pdwSignatureSize || length >= kSignatureCapacity) return false;
  char* copy = static_cast<char*>(std::calloc(length + 1, 1));
  if (!copy) return false;
  std::memcpy(copy, signature, length);
  *ppSignature = copy;
  *pdwSignatureSize = length;
  return true;
}

}  // namespace

extern "C" unsigned int CryptSign(int iKeyType, int iHashType, int iCertType,
                                  const unsigned char* pPlain, unsigned int dwPlainSize,
                                  char** ppSignature, unsigned int* pdwSignatureSize) {
  frame::LogStartBanner("CryptSign");
  WriteLog(zklog::kLevelExport, "CryptSign IN iKeyType=%x,iHashType=%x,iCertType=%x", iKeyType,
           iHashType, iCertType);
  if (frame::HexText plain = frame::HexOfData(pPlain, dwPlainSize))
    WriteLog(zklog::kLevelExport, "CryptSign dwPlainSize=%x,pPlain=%s", dwPlainSize, plain.get());

  char signature[kSignatureCapacity] = {};
  unsigned int signatureLength = kSignatureCapacity;
  unsigned nRet;
  if (!typecode::SignTypesValid(iKeyType, iHashType, iCertType)) {
    nRet = result::kTypeMismatch;
  } else if (!pPlain || dwPlainSize == 0) {
    nRet = result::kSignDataInvalid;
  } else if (unsigned inner = KSignDetach(nullptr, iKeyType, iHashType, iCertType, pPlain,
                                          dwPlainSize, signature, &signatureLength)) {
    WriteLog(zklog::kLevelExport, "CryptSign KSignDetach nRet=%x", inner);
    nRet = result::kSignFailed;
  } else if (!HandBackSignature(signature, signatureLength, ppSignature, pdwSignatureSize)) {
    nRet = result::kSignFailed;
  } else {
    nRet = result::kSuccess;
    WriteLog(zklog::kLevelExport, "CryptSign nRet=%x,*pdwSignatureSize=%x", nRet,
             signatureLength);
  }
  frame::LogEndBanner("CryptSign");
  return nRet;
}

extern "C" unsigned int PerformanceCryptSign(const char* szPin, int iKeyType, int iHashType,
                                             int iCertType, const unsigned char* pPlain,
                                             unsigned int dwPlainSize, char** ppSignature,
                                             unsigned int* pdwSignatureSize) {
  frame::LogPerformanceBanner("IN");
  char pin[kPinBufferSize] = {};
  char signature[kSignatureCapacity] = {};
  unsigned int signatureLength = kSignatureCapacity;
  unsigned nRet;
  std::size_t pinLength = 0;

  // The PIN is not read before the types pass. strnlen: a PIN without its
  // terminator is never read past 17 characters.
  if (!typecode::SignTypesValid(iKeyType, iHashType, iCertType)) {
    nRet = result::kTypeMismatch;
  } else if (!szPin || (pinLength = strnlen(szPin, kPinMaxLength + 1)) < kPinMinLength ||
             pinLength > kPinMaxLength) {
    WriteLog(zklog::kLevelExport, "PerformanceCryptSign pin INVALID");
    nRet = result::kInvalidArgument;
  } else {
    std::memcpy(pin, szPin, pinLength);
    if (!pPlain || dwPlainSize == 0) {
      WriteLog(zklog::kLevelExport, "PerformanceCryptSign ER_SIGN_DATA_INVALID");
      nRet = result::kSignDataInvalid;
    } else if (unsigned inner = KSignDetach(pin, iKeyType, iHashType, iCertType, pPlain,
                                            dwPlainSize, signature, &signatureLength)) {
      frame::HexText plain = frame::HexOfData(pPlain, dwPlainSize);
      WriteLog(zklog::kLevelExport, "PerformanceCryptSign KSignDetach nRet=%x,dwPlainSize=%x,pPlain=%s",
               inner, dwPlainSize, plain ? plain.get() : "");
      nRet = result::kSignFailed;
    } else if (!HandBackSignature(signature, signatureLength, ppSignature, pdwSignatureSize)) {
      nRet = result::kSignFailed;
    } else {
      nRet = result::kSuccess;
    }
  }
  platform::SecureWipe(pin, sizeof pin);
  frame::LogPerformanceBanner("OUT");
  return nRet;
}
