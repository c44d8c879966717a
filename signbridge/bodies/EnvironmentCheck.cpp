/*
 * Dispatches DriverInfo indices 1 to 13 to the environment checks and returns each check's result
 * code. Indices 2, 5 and 13 may also write text into the caller's OutInfo buffer. Any other index
 * returns the unknown-index code.
 */
#include "common/ResultCodes.h"
#include "common/SystemNames.h"
#include "envcheck/client/Assistant.h"
#include "envcheck/client/BrowserPlugin.h"
#include "envcheck/client/CspInstall.h"
#include "envcheck/key/KeyCertificates.h"
#include "envcheck/key/KeyPresence.h"
#include "envcheck/output/CheckOutput.h"
#include "envcheck/stores/CaCertificates.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/bodies/FirefoxCheck.h"

namespace {

// Index 2: the check first; only a healthy installation names the CSP.
unsigned CspInstallWithName(char* OutInfo, int* OutLen) {
  // Checked before the CSP check runs, so a call without a length pointer fails without doing the
  // check.
  if (OutLen == nullptr) return result::kInvalidArgument;
  const unsigned code = envcheck::CheckCspInstall();
  if (code != result::kSuccess) return code;
  return envcheck::TerminatedTextOut(names::kCspName, OutInfo, OutLen, result::kInvalidArgument);
}

unsigned KeySerialToCaller(char* OutInfo, int* OutLen) {
  bool answered = false;
  // When CheckSerialRequest sets answered, its code is the result and nothing is copied. Otherwise
  // its code is ignored and CopyKeySerial decides the result.
  const unsigned code = envcheck::CheckSerialRequest(OutInfo, OutLen, &answered);
  if (answered) return code;
  return envcheck::CopyKeySerial(OutInfo, OutLen);
}

// Index 13: the query first; a failure leaves the caller's buffer alone.
unsigned KeyAlgorithmsToCaller(char* OutInfo, int* OutLen) {
  if (OutLen == nullptr) return result::kInvalidArgument;
  // The text goes to a local buffer first, so OutInfo is written only after the query succeeds.
  // TerminatedTextOut gets kOutInfoTooSmall here but kInvalidArgument at index 2.
  char algorithms[envcheck::kKeyAlgorithmsCapacity];
  const unsigned code = envcheck::GetKeyAlgorithms(algorithms, sizeof algorithms);
  if (code != result::kSuccess) return code;
  return envcheck::TerminatedTextOut(algorithms, OutInfo, OutLen, result::kOutInfoTooSmall);
}

}  // namespace

unsigned RunEnvironmentCheck(int index, char* OutInfo, int* OutLen) {
  switch (index) {
    case 1: return envcheck::CheckKeyConnected();
    case 2: return CspInstallWithName(OutInfo, OutLen);
    case 3: return envcheck::IsPluginRegistered();
    case 4: return envcheck::CheckKeySerial();
    case 5: return KeySerialToCaller(OutInfo, OutLen);
    case 6: return envcheck::IsAssistantRunning();
    case 7: return envcheck::CheckKeyCertificates();
    case 8: return envcheck::CheckCaCertificates();
    case 9: return envcheck::CheckPinBlocked();
    case 10: return CheckFirefoxCaCert();
    case 11: return CheckFirefoxModule();
    case 12: return CheckFirefoxUserCert();
    case 13: return KeyAlgorithmsToCaller(OutInfo, OutLen);
    default: return result::kUnknownIndex;
  }
}
