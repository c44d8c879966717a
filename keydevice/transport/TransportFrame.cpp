#include "keydevice/transport/TransportFrame.h"

#include <cstring>

namespace transport {

std::size_t BuildCommandFrame(const std::uint8_t* command, std::uint32_t length,
                              std::uint8_t (&frame)[kCommandFrameCapacity]) {
  const std::uint32_t carried = length > kMaxCommandLength ? kMaxCommandLength : length;
  frame[0] = kCommandMarker;
  frame[1] = static_cast<std::uint8_t>(carried >> 8);
  frame[2] = static_cast<std::uint8_t>(carried & 0xFF);
  if (carried > 0) std::memcpy(frame + kFrameHeaderLength, command, carried);
  return carried + kFrameHeaderLength;
}

std::size_t ClaimedResponseFrameLength(const std::uint8_t* frame) {
  return 256u * frame[1] + frame[2] + kFrameHeaderLength;
}

}  // namespace transport
