// Result codes that cross SignBridge's exports: the one table every layer
// that produces them shares.
#pragma once

namespace result {
// Zero is the only success value and every failure code is nonzero, so a caller can test a result
// against zero alone.
inline constexpr unsigned kSuccess = 0;
// Failure codes are grouped by thousands, with gaps inside each group (1011, 1021, 1022 and so
// on). Every number must stay distinct and fixed because callers tell failures apart by number
// alone, so a new code needs an unused number.
inline constexpr unsigned kNoUsableKey = 1011;
inline constexpr unsigned kCspNotRegistered = 1021;
inline constexpr unsigned kCspModuleMissing = 1022;
inline constexpr unsigned kCspRegistrationIncomplete = 1023;
inline constexpr unsigned kTypeLibNotRegistered = 1031;
inline constexpr unsigned kIdentityUnreadable = 1041;
inline constexpr unsigned kOutLenMissing = 1051;
inline constexpr unsigned kNoCertificate = 1061;
inline constexpr unsigned kCertificateNotRegistered = 1063;
inline constexpr unsigned kAssistantNotRunning = 1071;
inline constexpr unsigned kCaCertificatesMissing = 1081;
inline constexpr unsigned kPinLocked = 1091;
inline constexpr unsigned kRsa1024NotYetValid = 1092;
inline constexpr unsigned kRsa2048NotYetValid = 1093;
inline constexpr unsigned kSm2SignNotYetValid = 1094;
inline constexpr unsigned kSm2EncryptNotYetValid = 1095;
inline constexpr unsigned kFirefoxCaMissing = 1102;
inline constexpr unsigned kFirefoxModuleMissing = 1104;
inline constexpr unsigned kFirefoxUserCertMissing = 1106;
inline constexpr unsigned kRsa1024Expired = 1109;
inline constexpr unsigned kRsa2048Expired = 1110;
inline constexpr unsigned kSm2Expired = 1111;
inline constexpr unsigned kUnknownIndex = 1112;
inline constexpr unsigned kInvalidArgument = 1113;
// The 3000s, 4000s, 5000s and 6000s each start a new group. 6003 is unused between
// kSignDataInvalid and kOutInfoTooSmall.
inline constexpr unsigned kPinDialogCancelled = 3011;
inline constexpr unsigned kFirefoxPinNotGiven = 3012;
inline constexpr unsigned kNoMatchingContainer = 3014;
inline constexpr unsigned kKeyGenerationFailed = 4053;
inline constexpr unsigned kCertificateWriteFailed = 5011;
inline constexpr unsigned kKeyInitialisationFailed = 5021;
inline constexpr unsigned kSignFailed = 6001;
inline constexpr unsigned kSignDataInvalid = 6002;  // ER_SIGN_DATA_INVALID
inline constexpr unsigned kOutInfoTooSmall = 6004;
inline constexpr unsigned kTypeMismatch = 6005;
}  // namespace result
