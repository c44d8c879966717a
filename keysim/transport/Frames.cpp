#include "keysim/transport/Frames.h"

namespace keysim {

bool ParseCommandFrame(const std::uint8_t* bytes, std::size_t available, Bytes* command) {
  if (available < kFrameHeaderLength || bytes[0] != kCommandMarker) return false;
  std::size_t length = ReadU16(bytes + 1);
  if (length > kMaxCommandLength || length > available - kFrameHeaderLength) return false;
  command->assign(bytes + kFrameHeaderLength, bytes + kFrameHeaderLength + length);
  return true;
}

Bytes ResponseFrame(const Bytes& response) {
  Bytes frame{kResponseMarker};
  AppendU16(&frame, static_cast<std::uint16_t>(response.size()));
  frame.insert(frame.end(), response.begin(), response.end());
  return frame;
}

}  // namespace keysim
