// The simulated device of test and demo builds: the device seam over
// keysimd's device channel, so the transports above drive simulated keys
// exactly as they drive hardware.
#pragma once

#include <cstdint>
#include <mutex>

#include "keydevice/device/DeviceApi.h"
#include "keysim/client/KeysimClient.h"

namespace device {

// True when the environment names a keysimd (KEYSIM_PORT or KEYSIM_PORT_FILE).
bool SimulatedDeviceRequested();

// One connection to keysimd on the bench KEYSIM_BENCH names. It connects on
// first use, not when built (a library builds it while loading, where
// Winsock must not be started), and again after the daemon went away,
// reading the environment each time, so a restarted daemon is found under
// its new port. Handles opened on a lost connection stay dead: they fail as
// an unplugged key would instead of reaching a key of the new connection.
class SimulatedDevice {
 public:
  SimulatedDevice() = default;
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  // The table, with this object as context; valid while it lives.
  DeviceApi Api();

  InterfaceSet GetInterfaceSet(InterfaceClass interfaceClass);
  std::uint32_t EnumInterface(InterfaceSet set, std::uint32_t index, char* path, std::size_t capacity);
  bool DestroyInterfaceSet(InterfaceSet set);
  DeviceHandle Open(const char* path, CreationDisposition disposition);
  void Close(DeviceHandle handle);
  bool GetHidAttributes(DeviceHandle handle, HidAttributes* attributes);
  bool GetHidCaps(DeviceHandle handle, HidCaps* caps);
  bool SetFeature(DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool GetFeature(DeviceHandle handle, std::uint8_t* report, std::uint32_t length);
  bool WriteReport(DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool ReadReport(DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead);
  bool ScsiPassThrough(DeviceHandle handle, ScsiRequest* request);
  std::uint32_t LastError() const;
  void SleepMs(std::uint32_t milliseconds);

 private:
  // The connection's generation, 0 when there is none.
  std::uint32_t Connect();
  // The daemon's handle inside a handle of the current connection; false
  // (the thread's last error set) for a handle of another connection.
  bool DaemonHandle(DeviceHandle handle, DeviceHandle* daemonHandle) const;

  keysim::client::DeviceClient client_;
  mutable std::mutex connectMutex_;
  std::uint32_t generation_ = 0;  // counts the connections made
};

}  // namespace device
