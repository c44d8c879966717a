// What the PIN dialogs let the user submit: length bounds, character set,
// weak PINs and the initial PIN.
#pragma once

#include <string_view>

#include "keydevice/personalise/PersonalisationValues.h"

namespace pinui {

// The PIN that key initialisation leaves in the key; a key that still holds
// it gets its first PIN through the set-PIN dialog.
inline constexpr std::string_view kInitialPin = keydevice::personalise::kInitialPin;

// True when a byte lies outside 0-9, a-z, A-Z. An empty PIN is not bad.
bool IsPinCharsetBad(std::string_view pin);

// True for PINs that are easy to guess: fewer than three runs, a piece of
// an alphabet or of the digits in order, or pairs stepping by one.
bool IsWeakPin(std::string_view pin);

}  // namespace pinui
