// The simulated keys as a DeviceApi without sockets: host-side native tests
// plug this table into the transports and drive a Bench directly.
//
//   keysim::Bench bench;
//   std::string id = bench.AddKey(keysim::Profile::Personalised, keysim::TransportKind::HidFeature);
//   keysim::InProcessDevice simulated(bench);
//   device::DeviceApi api = simulated.Api();   // hand to THidTSP / CTSPBot
//   ...
//   bench.Press(id, keysim::Button::Ok);
//
// The calls behave as their Win32 counterparts: failures set the calling
// thread's last error (Win32 values of DeviceApi.h). sleepMs is scaled by
// the sleep scale, 0 by default, so retry waits cost nothing in tests.
#pragma once

#include <cstdint>

#include "keydevice/device/DeviceApi.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/DevicePort.h"
#include "keysim/client/InterfaceSets.h"

namespace keysim {

class InProcessDevice {
 public:
  explicit InProcessDevice(Bench& bench);
  InProcessDevice(const InProcessDevice&) = delete;
  InProcessDevice& operator=(const InProcessDevice&) = delete;

  // The table, with this object as context; valid while it lives.
  device::DeviceApi Api();

  device::InterfaceSet GetInterfaceSet(device::InterfaceClass interfaceClass);
  std::uint32_t EnumInterface(device::InterfaceSet set, std::uint32_t index, char* path, std::size_t capacity);
  bool DestroyInterfaceSet(device::InterfaceSet set);
  device::DeviceHandle Open(const char* path, device::CreationDisposition disposition);
  void Close(device::DeviceHandle handle);
  bool GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes);
  bool GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps);
  bool SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length);
  bool WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead);
  bool ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request);
  std::uint32_t LastError() const;
  void SleepMs(std::uint32_t milliseconds);

  // 0: waits are skipped; 1: waited out in full.
  void SetSleepScale(double scale) { sleepScale_ = scale < 0 ? 0 : scale; }
  std::size_t OpenHandleCount() const { return port_.OpenHandleCount(); }
  std::size_t LiveInterfaceSets() const { return sets_.LiveSets(); }

 private:
  DevicePort port_;
  double sleepScale_ = 0.0;
  InterfaceSetTable sets_;
};

}  // namespace keysim
