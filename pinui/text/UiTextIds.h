// Base ids of the string table (pinui/resources/UiTexts.rc). The entry
// loaded is base id + the language offset (UiLanguage.h), except for the two
// configuration values.
#pragma once

namespace pinui::text {

// Configuration values, decimal text, at their base id only.
inline constexpr int kPinMaxLength = 251;
inline constexpr int kPinMinLength = 252;

inline constexpr int kChangePinTitle = 253;
inline constexpr int kOldPinLabel = 254;
inline constexpr int kNewPinLabel = 255;
inline constexpr int kConfirmPinLabel = 256;
inline constexpr int kModifyButton = 257;
inline constexpr int kCancelButton = 258;
inline constexpr int kConfirmPinTooShort = 262;  // %d %d: min, max
inline constexpr int kNewPinTooShort = 263;      // %d %d: min, max
inline constexpr int kOldPinTooShort = 264;      // %d %d: min, max
inline constexpr int kNewPinsDiffer = 265;
inline constexpr int kOldPinWrong = 266;  // %d: tries left
inline constexpr int kOldPinWrongLastTry = 267;
inline constexpr int kOldPinWrongLocked = 268;
inline constexpr int kPinChangeFailed = 269;
inline constexpr int kPinChangeDone = 270;
inline constexpr int kConfirmHeadingVerify = 271;
inline constexpr int kConfirmHeadingChange = 272;
inline constexpr int kConfirmHeadingInitialise = 273;
inline constexpr int kConfirmCountdown = 275;  // %d: seconds left
inline constexpr int kConfirmTimedOut = 276;
inline constexpr int kCancelledOnKey = 277;
inline constexpr int kPinRuleLine = 278;
inline constexpr int kConfirmHeadingSetPin = 279;
inline constexpr int kSetButton = 280;
inline constexpr int kSetPinTitle = 281;
inline constexpr int kNewPinIsInitialPin = 282;
inline constexpr int kPinSetDone = 283;
inline constexpr int kPinSetFailed = 284;
inline constexpr int kPinCharsetBad = 285;
inline constexpr int kKeyCheckRunning = 286;
inline constexpr int kKeyCheckFailed = 287;
inline constexpr int kKeyCheckPassed = 288;
inline constexpr int kPinLocked = 289;
inline constexpr int kTipTitle = 290;
inline constexpr int kVerifyPinLabel = 293;
inline constexpr int kVerifyCancelButton = 294;
inline constexpr int kVerifyOkButton = 295;
inline constexpr int kVerifyPinTitle = 296;
inline constexpr int kPinEmpty = 297;
inline constexpr int kPinTooShort = 298;  // %d %d: min, max
inline constexpr int kPinWrong = 299;     // %d: tries left
inline constexpr int kPinWrongLastTry = 300;
inline constexpr int kVerifyFailed = 301;
inline constexpr int kCertsRegistered = 302;
inline constexpr int kCertRegistrationFailed = 303;
inline constexpr int kNewPinWeak = 304;
inline constexpr int kConfirmLineChange = 305;
inline constexpr int kConfirmLineCancel = 306;
inline constexpr int kConfirmLineVerify = 307;
inline constexpr int kConfirmLineInitialise = 309;

}  // namespace pinui::text
