// What the APDU log may show of a command and its reply. VERIFY and CHANGE
// PIN carry PIN blocks, or a challenge encrypted under one next to the
// logged challenge: printed as they are, they would let a reader of the log
// test PIN guesses offline. The personalisation commands carry the key's
// own keys and PIN values (WRITE KEY, SET TRANSPORT VALUE) or a challenge
// encrypted under the master-file key (EXTERNAL AUTHENTICATE). Everything
// after their Lc is shown as '*', one per hex digit. The reply to GET FILE
// INFO item 3B is the user PIN's verification value: it is shown as stars
// whole.
#pragma once

#include <cstddef>

namespace keydevice {

// Where the digits to hide lie in a command text of `length` digits: none
// (maskLength 0) for every command but those above with data, whose digits
// after Lc are hidden to the end of the text.
struct CommandLogMask {
  std::size_t maskStart = 0;
  std::size_t maskLength = 0;
};

CommandLogMask FindSecretDataInCommand(const char* command, std::size_t length);

// True when the command's reply must not be logged as it is.
bool ReplyIsSecret(const char* command, std::size_t length);

// A run of kMaskStarsLength stars: the data of any command that can be sent
// fits; a longer text (refused before sending) shows fewer stars than digits.
const char* MaskStars();
inline constexpr std::size_t kMaskStarsLength = 1024;

}  // namespace keydevice
