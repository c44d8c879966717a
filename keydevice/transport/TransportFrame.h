// The command and response frames that both transports carry:
//   command  0x43 ("C"), length high, length low, command bytes
//   response 0x52 ("R"), length high, length low, response bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace transport {

inline constexpr std::uint32_t kMaxCommandLength = 1024;
inline constexpr std::size_t kFrameHeaderLength = 3;
inline constexpr std::size_t kCommandFrameCapacity = kMaxCommandLength + kFrameHeaderLength;
// Received frames are kept in a buffer of this size by both transports.
inline constexpr std::size_t kResponseFrameCapacity = 1024;
inline constexpr std::uint8_t kCommandMarker = 0x43;
inline constexpr std::uint8_t kResponseMarker = 0x52;

// Device paths are held in MAX_PATH-sized fields by the layers above.
inline constexpr std::size_t kDevicePathCapacity = 260;

// Writes the command frame; longer commands are cut to kMaxCommandLength.
// Returns the frame length.
std::size_t BuildCommandFrame(const std::uint8_t* command, std::uint32_t length,
                              std::uint8_t (&frame)[kCommandFrameCapacity]);

// The whole frame length a response header claims: its length field plus 3.
std::size_t ClaimedResponseFrameLength(const std::uint8_t* frame);

}  // namespace transport
