// The command frame ("C", 16-bit length, command) and response frame ("R",
// 16-bit length, response) that both transports carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keysim/card/Bytes.h"

namespace keysim {

inline constexpr std::uint8_t kCommandMarker = 0x43;
inline constexpr std::uint8_t kResponseMarker = 0x52;
inline constexpr std::size_t kMaxCommandLength = 1024;
inline constexpr std::size_t kFrameHeaderLength = 3;

// False when the marker is wrong, the length exceeds 1024 or the bytes
// available.
bool ParseCommandFrame(const std::uint8_t* bytes, std::size_t available, Bytes* command);
Bytes ResponseFrame(const Bytes& response);

}  // namespace keysim
