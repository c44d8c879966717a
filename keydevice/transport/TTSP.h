// The transport interface: finds keys of one kind, opens one, and carries one
// framed command and its answer at a time. Knows nothing of APDUs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/device/DeviceApi.h"

namespace transport {

// Common head of HidDevice and BotDevice; each transport only ever receives
// the records it created itself.
struct TspDevice {
  device::DeviceHandle handle = device::kInvalidDevice;
};

class TTSP {
 public:
  // Declared in slot order: destructor, Init, Uninit, EnumDevice, OpenDevice,
  // CloseDevice, SendCmd.
  virtual ~TTSP() = default;
  virtual bool Init() = 0;
  virtual void Uninit() = 0;
  // Writes NUL-terminated device paths one after another into output, never
  // past capacity bytes; listing stops when the next path does not fit.
  // Returns the number of paths written.
  virtual std::uint32_t EnumDevice(char* output, std::size_t capacity) = 0;
  // Null on failure.
  virtual TspDevice* OpenDevice(const char* devicePath) = 0;
  // Closes the handle and frees the record (null is ignored).
  virtual void CloseDevice(TspDevice* device) = 0;
  // Sends one command (cut to kMaxCommandLength bytes) and writes the
  // response bytes to response; returns their count or -1. A response that
  // does not fit responseCapacity is refused.
  virtual std::int32_t SendCmd(TspDevice* device, const std::uint8_t* command,
                               std::uint32_t length, std::uint8_t* response,
                               std::size_t responseCapacity) = 0;

  // Appended to listed key names as "%02d" and used to route a name back.
  const std::uint32_t tspType;

 protected:
  explicit TTSP(std::uint32_t type = 0) : tspType(type) {}
  TTSP(const TTSP&) = delete;
  TTSP& operator=(const TTSP&) = delete;
};

}  // namespace transport
