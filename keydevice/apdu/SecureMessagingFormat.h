// The secure-messaging forms of a command and a response, under the 16-byte
// session key (32 hex digits) with two-key triple DES in ECB mode:
//   command   "01", then the ciphertext of (2-byte count, command, padding)
//   response  one ignored byte, then the ciphertext of (2-byte count L, L
//             bytes of data and status word, padding); the last two
//             ciphertext bytes arrive where a status word would be.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

// A protected answer with fewer bytes than this before the status-word
// position is a bare status word from the key, not a protected body.
inline constexpr std::size_t kMinProtectedBodyBytes = 7;

// Wraps `length` digits of command text into `wrapped` (NUL-terminated).
// False, with nothing usable written, for text that is not hex, a command
// longer than kMaxProtectedCommandBytes, or too small an output.
bool WrapCommandText(const char* command, std::size_t length, const char* sessionKey,
                     char* wrapped, std::size_t capacity);

// Unwraps a protected answer: `body` holds the hex text of the bodyBytes
// bytes received before the status-word position (at least
// kMinProtectedBodyBytes), `outerSw` the two bytes received in it. The reply
// text (capacity kReplyTextCapacity) and *sw receive the plain data and
// status word; a raw command's answer is all data, with *sw 0x9000.
// Returns the number of data bytes, or -1 when the decrypted length field
// does not describe the decrypted data (then reply and *sw are untouched).
std::int32_t UnwrapResponseText(const char* body, std::size_t bodyBytes, std::uint16_t outerSw,
                                const char* sessionKey, bool raw, char* reply,
                                std::uint16_t* sw);

}  // namespace keydevice
