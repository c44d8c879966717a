// The key layer's own result codes, beside the card's status words.
#pragma once

#include <cstdint>

namespace keydevice {

inline constexpr std::uint32_t kKeyNotOpened = 0x80000000;
inline constexpr std::uint32_t kWriteBeyondEnd = 0x8000000B;
inline constexpr std::uint32_t kInvalidArgument = 0x8000000E;
inline constexpr std::uint32_t kExchangeFailed = 0x8000000F;
inline constexpr std::uint32_t kKeyLockTimeout = 0x80000010;

inline constexpr std::uint16_t kStatusSuccess = 0x9000;

}  // namespace keydevice
