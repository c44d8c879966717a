// Last-error values of the simulated CSP: CryptoAPI and smart-card codes.
#pragma once

#include <cstdint>

namespace keysim::csp::error {
inline constexpr std::uint32_t kBadAlgorithm = 0x80090008;    // NTE_BAD_ALGID
inline constexpr std::uint32_t kNoKey = 0x8009000D;           // NTE_NO_KEY
inline constexpr std::uint32_t kBadFlags = 0x80090009;       // NTE_BAD_FLAGS
inline constexpr std::uint32_t kExists = 0x8009000F;          // NTE_EXISTS
inline constexpr std::uint32_t kBadKeyset = 0x80090016;       // NTE_BAD_KEYSET
inline constexpr std::uint32_t kFailed = 0x80090020;          // NTE_FAIL
inline constexpr std::uint32_t kNoSmartCard = 0x8010000C;     // SCARD_E_NO_SMARTCARD
inline constexpr std::uint32_t kWrongPin = 0x8010006B;        // SCARD_W_WRONG_CHV
inline constexpr std::uint32_t kPinBlocked = 0x8010006C;      // SCARD_W_CHV_BLOCKED
inline constexpr std::uint32_t kCancelled = 0x8010006E;       // SCARD_W_CANCELLED_BY_USER
}  // namespace keysim::csp::error
