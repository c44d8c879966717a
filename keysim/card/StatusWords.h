// Status words the simulated key answers, SW1 * 256 + SW2.
#pragma once

#include <cstdint>

namespace keysim::sw {

inline constexpr std::uint16_t kSuccess = 0x9000;
inline constexpr std::uint16_t kEndOfFileReached = 0x6282;
inline constexpr std::uint16_t kAuthenticationFailed = 0x6300;
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kPinBlocked = 0x6983;
// No fresh card challenge for a protected command.
inline constexpr std::uint16_t kNoChallenge = 0x6984;
// Cancelled with the key's C button; also a refused application.
inline constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
// A poll or GET RESPONSE with nothing pending, a file command without a
// current file.
inline constexpr std::uint16_t kCommandNotAllowed = 0x6986;
// A wrapped command that does not unwrap under the session key.
inline constexpr std::uint16_t kSmDataIncorrect = 0x6988;
inline constexpr std::uint16_t kWrongData = 0x6A80;
inline constexpr std::uint16_t kFileNotFound = 0x6A82;
inline constexpr std::uint16_t kNotEnoughMemory = 0x6A84;
inline constexpr std::uint16_t kIncorrectP1P2 = 0x6A86;
inline constexpr std::uint16_t kDataNotFound = 0x6A88;
inline constexpr std::uint16_t kFileExists = 0x6A89;
inline constexpr std::uint16_t kWrongOffset = 0x6B00;
inline constexpr std::uint16_t kInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kClaNotSupported = 0x6E00;
inline constexpr std::uint16_t kConfirmationTimedOut = 0x9302;

constexpr std::uint16_t BytesWaiting(std::uint8_t count) { return 0x6100 | count; }
constexpr std::uint16_t WrongLe(std::uint8_t right) { return 0x6C00 | right; }
constexpr std::uint16_t SecondsLeft(std::uint8_t seconds) { return 0x6C00 | seconds; }
constexpr std::uint16_t TriesLeft(std::uint8_t tries) { return 0x63C0 | (tries & 0x0F); }

}  // namespace keysim::sw
