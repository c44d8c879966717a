// What the APDU log may show of a command. VERIFY and CHANGE PIN carry PIN
// blocks, or a challenge encrypted under one next to the logged challenge:
// printed as they are, they would let a reader of the log test PIN guesses
// offline. Everything after their Lc is shown as '*', one per hex digit.
#pragma once

#include <cstddef>

namespace keydevice {

// Where the digits to hide lie in a command text of `length` digits: none
// (maskLength 0) for every command but VERIFY and CHANGE PIN with data,
// whose digits after Lc are hidden to the end of the text.
struct CommandLogMask {
  std::size_t maskStart = 0;
  std::size_t maskLength = 0;
};

CommandLogMask FindPinDataInCommand(const char* command, std::size_t length);

// A run of kMaskStarsLength stars: the data of any command that can be sent
// fits; a longer text (refused before sending) shows fewer stars than digits.
const char* MaskStars();
inline constexpr std::size_t kMaskStarsLength = 1024;

}  // namespace keydevice
