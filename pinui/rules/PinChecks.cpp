#include "pinui/rules/PinChecks.h"

#include "pinui/rules/PinRules.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

constexpr std::uint32_t kPinBlocked = 0x6983;
constexpr std::uint32_t kCancelledOnKey = 0x6985;
constexpr std::uint32_t kConfirmTimedOut = 0x9302;

PinOutcome Message(int textId, int dialogResult = kDialogStays) {
  PinOutcome outcome;
  outcome.textId = textId;
  outcome.dialogResult = dialogResult;
  return outcome;
}

PinOutcome WithLengthBounds(int textId, PinLengthBounds bounds) {
  PinOutcome outcome = Message(textId);
  outcome.argCount = 2;
  outcome.args[0] = static_cast<int>(bounds.minLength);
  outcome.args[1] = static_cast<int>(bounds.maxLength);
  return outcome;
}

PinOutcome WithTriesLeft(int textId, int triesLeft) {
  PinOutcome outcome = Message(textId);
  outcome.argCount = 1;
  outcome.args[0] = triesLeft;
  return outcome;
}

// 0x63Cx, and any other 0x63xx: x tries left in the low four bits.
bool IsWrongPin(std::uint32_t answer) { return (answer >> 8) == 0x63; }
int TriesLeft(std::uint32_t answer) { return static_cast<int>(answer & 0x0F); }

}  // namespace

PinOutcome CheckNewPin(std::string_view oldPin, std::string_view newPin,
                       std::string_view confirmPin, PinLengthBounds bounds) {
  if (oldPin.size() < bounds.minLength) return WithLengthBounds(text::kOldPinTooShort, bounds);
  if (newPin.size() < bounds.minLength) return WithLengthBounds(text::kNewPinTooShort, bounds);
  if (confirmPin.size() < bounds.minLength)
    return WithLengthBounds(text::kConfirmPinTooShort, bounds);
  if (newPin == kInitialPin) return Message(text::kNewPinIsInitialPin);
  if (IsPinCharsetBad(newPin)) return Message(text::kPinCharsetBad);
  if (IsWeakPin(newPin)) return Message(text::kNewPinWeak);
  if (newPin != confirmPin) return Message(text::kNewPinsDiffer);
  return PinOutcome{};
}

PinOutcome CheckVerifyPin(std::string_view pin, PinLengthBounds bounds) {
  if (pin.empty()) return Message(text::kPinEmpty);
  if (pin.size() < bounds.minLength) return WithLengthBounds(text::kPinTooShort, bounds);
  return PinOutcome{};
}

PinOutcome ChangeAnswerOutcome(std::uint32_t answer, bool setPinMode) {
  if (answer == 0)
    return Message(setPinMode ? text::kPinSetDone : text::kPinChangeDone, kPinDialogDone);
  if (IsWrongPin(answer)) {
    const int left = TriesLeft(answer);
    if (left == 0) return Message(text::kOldPinWrongLocked, kPinDialogLocked);
    if (left == 1) return Message(text::kOldPinWrongLastTry);
    return WithTriesLeft(text::kOldPinWrong, left);
  }
  if (answer == kPinBlocked) return Message(text::kPinLocked, kPinDialogLocked);
  if (answer == kCancelledOnKey) return Message(text::kCancelledOnKey);
  if (answer == kConfirmTimedOut) return Message(text::kConfirmTimedOut);
  return Message(setPinMode ? text::kPinSetFailed : text::kPinChangeFailed);
}

PinOutcome VerifyAnswerOutcome(std::uint32_t answer) {
  if (answer == 0) return Message(0, kPinDialogDone);
  if (IsWrongPin(answer)) {
    const int left = TriesLeft(answer);
    if (left == 0) return Message(text::kPinLocked, kPinDialogLocked);
    if (left == 1) return Message(text::kPinWrongLastTry);
    return WithTriesLeft(text::kPinWrong, left);
  }
  if (answer == kPinBlocked) return Message(text::kPinLocked, kPinDialogLocked);
  return Message(text::kVerifyFailed);
}

bool KeyWaitsForButton(std::uint32_t answer) { return ((answer >> 8) & 0xFF) == 0x6C; }

}  // namespace pinui
