// Sizes of the APDU texts that cross the key layer. Every buffer is fixed and
// on the stack; inputs beyond them are refused, never cut.
#pragma once

#include <cstddef>

namespace keydevice {

// A caller's reply buffer for XSendAPDU: 1023 digits and a NUL.
inline constexpr std::size_t kReplyTextCapacity = 1024;
// Response bytes whose hex text fits such a buffer.
inline constexpr std::size_t kMaxResponseBytes = (kReplyTextCapacity - 1) / 2;

// A protected answer: one leading byte and a ciphertext of at most 1024
// digits, which decrypts to the longest response the reply text can hold.
inline constexpr std::size_t kMaxProtectedAnswerBytes = 1 + 512;

// Longest command text sent in plain: 1024 digits.
inline constexpr std::size_t kMaxCommandTextLength = 1024;
inline constexpr std::size_t kMaxCommandBytes = kMaxCommandTextLength / 2;
// The four header bytes.
inline constexpr std::size_t kMinCommandTextLength = 8;

// A wrapped command, "01" and the ciphertext of the 2-byte count, the command
// and its padding, must itself fit 1023 digits: 502 command bytes at most.
inline constexpr std::size_t kMaxProtectedCommandBytes = 502;

// A key name: a device path of up to 259 characters and the two-digit
// transport type.
inline constexpr std::size_t kKeyNameSuffixLength = 2;
inline constexpr std::size_t kMaxKeyNameLength = 261;

}  // namespace keydevice
