// An open key: what the transport opened and how commands travel to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace transport {
class TTSP;
struct TspDevice;
}  // namespace transport

namespace keydevice {

enum SmState : std::int32_t {
  SM_UNSUPPORTED = 0,  // the key knows no secure messaging
  SM_PLAIN = 1,        // it does, but this opening runs in plain
  SM_ACTIVE = 2,       // commands travel wrapped under the cached session key
};

inline constexpr std::size_t kDevicePathCapacity = 260;

struct KeyHandle {
  transport::TspDevice* device = nullptr;
  transport::TTSP* transport = nullptr;
  // The key name without its transport suffix; also names the secret cache.
  char devicePath[kDevicePathCapacity] = {};
  std::int32_t smState = SM_UNSUPPORTED;
};

}  // namespace keydevice
