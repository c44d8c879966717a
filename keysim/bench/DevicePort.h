// One client's view of the bench through the device calls: its own handle
// table, each handle bound to one plug-in of one key. A handle outlives an
// unplug only as a dead handle (ERROR_DEVICE_NOT_CONNECTED), as on Windows.
// Errors come back as Win32 error values; slow answers are waited out here,
// outside the bench lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "keydevice/device/DeviceApi.h"
#include "keysim/bench/Bench.h"

namespace keysim {

class DevicePort {
 public:
  explicit DevicePort(Bench& bench) : bench_(bench) {}
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  static constexpr std::size_t kMaxOpenHandles = 256;

  InterfaceSnapshot ListInterfaces(device::InterfaceClass interfaceClass);
  device::DeviceHandle Open(const char* path, device::CreationDisposition disposition, std::uint32_t* error);
  void Close(device::DeviceHandle handle);
  bool GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes, std::uint32_t* error);
  bool GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps, std::uint32_t* error);
  bool SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length, std::uint32_t* error);
  bool GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* error);
  bool WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length, std::uint32_t* error);
  bool ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead,
                  std::uint32_t* error);
  bool ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request, std::uint32_t* error);

  std::size_t OpenHandleCount() const;

 private:
  struct OpenHandle {
    std::string keyId;
    std::uint32_t generation = 0;
  };

  // The key behind a live handle, with the bench lock held; null and the
  // error otherwise.
  SimulatedKey* LiveKeyLocked(device::DeviceHandle handle, std::uint32_t* error);
  template <typename Call>
  bool Run(device::DeviceHandle handle, std::uint32_t* error, Call call);

  Bench& bench_;
  std::map<device::DeviceHandle, OpenHandle> handles_;
};

}  // namespace keysim
