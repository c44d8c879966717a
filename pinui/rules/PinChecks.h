// The checks the PIN dialogs make before anything is sent to the key, and
// the wording of the key's answers. Pure decisions; the dialogs show the
// text and act on the result.
#pragma once

#include <cstdint>
#include <string_view>

#include "pinui/rules/PinOutcome.h"

namespace pinui {

struct PinLengthBounds {
  unsigned minLength;
  unsigned maxLength;
};

// The new-PIN checks in their order; textId 0 when the change may go to the
// key. In set-PIN mode the caller passes the initial PIN as the old one.
PinOutcome CheckNewPin(std::string_view oldPin, std::string_view newPin,
                       std::string_view confirmPin, PinLengthBounds bounds);

// The checks before a verification: empty, then too short.
PinOutcome CheckVerifyPin(std::string_view pin, PinLengthBounds bounds);

// The key's answer to a change (setPinMode: the first setting of the PIN).
PinOutcome ChangeAnswerOutcome(std::uint32_t answer, bool setPinMode);

// The key's answer to a verification. Success shows nothing.
PinOutcome VerifyAnswerOutcome(std::uint32_t answer);

// 0x6Cxx: the key waits for its OK button, xx seconds at most.
bool KeyWaitsForButton(std::uint32_t answer);

}  // namespace pinui
