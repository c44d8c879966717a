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

// A status word as an operation's result: 0 for 0x9000, else the status
// word. A key answering 0x0000 has not succeeded, yet 0 would read as
// success to every caller: it becomes kExchangeFailed.
constexpr std::uint32_t ResultOfStatus(std::uint32_t status) {
  if (status == kStatusSuccess) return 0;
  return status == 0 ? kExchangeFailed : status;
}

}  // namespace keydevice
