#include "keysim/device/SimulatedDeviceApi.h"

#include <cstdlib>
#include <limits>

#include "keysim/client/InterfaceSets.h"

namespace device {
namespace {

// A handle carries its connection's generation in its high bits and the
// daemon's handle in the rest: halves of a 64-bit handle; in a 32-bit
// process 8 bits of generation above 23 of daemon handle.
constexpr bool kWideHandles = sizeof(DeviceHandle) >= sizeof(std::uint64_t);
constexpr unsigned kGenerationShift = kWideHandles ? 32 : 23;
constexpr std::uint64_t kDaemonHandleMask = (std::uint64_t{1} << kGenerationShift) - 1;
// Keeps composed handles positive.
constexpr std::uint32_t kLastGeneration = kWideHandles ? 0x7FFFFFFF : 0xFF;
static_assert((std::uint64_t{kLastGeneration} << kGenerationShift | kDaemonHandleMask) <=
              static_cast<std::uint64_t>(std::numeric_limits<DeviceHandle>::max()));

DeviceHandle Compose(std::uint32_t generation, DeviceHandle daemonHandle) {
  return static_cast<DeviceHandle>((static_cast<std::uint64_t>(generation) << kGenerationShift) |
                                   static_cast<std::uint64_t>(daemonHandle));
}

SimulatedDevice* Self(void* context) { return static_cast<SimulatedDevice*>(context); }

}  // namespace

bool SimulatedDeviceRequested() {
  return std::getenv("KEYSIM_PORT") != nullptr || std::getenv("KEYSIM_PORT_FILE") != nullptr;
}

std::uint32_t SimulatedDevice::Connect() {
  std::lock_guard<std::mutex> lock(connectMutex_);
  if (client_.Connected()) return generation_;
  std::uint16_t port = 0;
  if (!keysim::client::PortFromEnvironment(&port) ||
      !client_.Connect(port, keysim::client::BenchFromEnvironment()))
    return 0;
  generation_ = generation_ == kLastGeneration ? 1 : generation_ + 1;
  return generation_;
}

bool SimulatedDevice::DaemonHandle(DeviceHandle handle, DeviceHandle* daemonHandle) const {
  if (handle < 0) return keysim::FailWith(kErrorInvalidHandle);
  const auto value = static_cast<std::uint64_t>(handle);
  std::uint32_t current;
  {
    std::lock_guard<std::mutex> lock(connectMutex_);
    current = generation_;
  }
  if ((value >> kGenerationShift) != current) return keysim::FailWith(kErrorDeviceNotConnected);
  *daemonHandle = static_cast<DeviceHandle>(value & kDaemonHandleMask);
  return true;
}

InterfaceSet SimulatedDevice::GetInterfaceSet(InterfaceClass interfaceClass) {
  // Without a daemon the call below fails with the client's error.
  Connect();
  return client_.GetInterfaceSet(interfaceClass);
}

std::uint32_t SimulatedDevice::EnumInterface(InterfaceSet set, std::uint32_t index, char* path,
                                             std::size_t capacity) {
  return client_.EnumInterface(set, index, path, capacity);
}

bool SimulatedDevice::DestroyInterfaceSet(InterfaceSet set) { return client_.DestroyInterfaceSet(set); }

DeviceHandle SimulatedDevice::Open(const char* path, CreationDisposition disposition) {
  const std::uint32_t generation = Connect();
  const DeviceHandle opened = client_.Open(path, disposition);
  if (opened == kInvalidDevice) return kInvalidDevice;
  if (generation == 0 || static_cast<std::uint64_t>(opened) > kDaemonHandleMask) {
    client_.Close(opened);
    keysim::FailWith(kErrorGenFailure);
    return kInvalidDevice;
  }
  return Compose(generation, opened);
}

void SimulatedDevice::Close(DeviceHandle handle) {
  DeviceHandle daemonHandle = kInvalidDevice;
  if (DaemonHandle(handle, &daemonHandle)) client_.Close(daemonHandle);
}

bool SimulatedDevice::GetHidAttributes(DeviceHandle handle, HidAttributes* attributes) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.GetHidAttributes(daemonHandle, attributes);
}

bool SimulatedDevice::GetHidCaps(DeviceHandle handle, HidCaps* caps) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.GetHidCaps(daemonHandle, caps);
}

bool SimulatedDevice::SetFeature(DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.SetFeature(daemonHandle, report, length);
}

bool SimulatedDevice::GetFeature(DeviceHandle handle, std::uint8_t* report, std::uint32_t length) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.GetFeature(daemonHandle, report, length);
}

bool SimulatedDevice::WriteReport(DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.WriteReport(daemonHandle, report, length);
}

bool SimulatedDevice::ReadReport(DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                                 std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.ReadReport(daemonHandle, report, length, bytesRead);
}

bool SimulatedDevice::ScsiPassThrough(DeviceHandle handle, ScsiRequest* request) {
  DeviceHandle daemonHandle = kInvalidDevice;
  return DaemonHandle(handle, &daemonHandle) && client_.ScsiPassThrough(daemonHandle, request);
}

std::uint32_t SimulatedDevice::LastError() const { return client_.LastError(); }

void SimulatedDevice::SleepMs(std::uint32_t milliseconds) { client_.SleepMs(milliseconds); }

DeviceApi SimulatedDevice::Api() {
  DeviceApi api{};
  api.context = this;
  api.getInterfaceSet = [](void* c, InterfaceClass k) { return Self(c)->GetInterfaceSet(k); };
  api.enumInterface = [](void* c, InterfaceSet s, std::uint32_t i, char* p, std::size_t n) {
    return Self(c)->EnumInterface(s, i, p, n);
  };
  api.destroyInterfaceSet = [](void* c, InterfaceSet s) { return Self(c)->DestroyInterfaceSet(s); };
  api.open = [](void* c, const char* p, CreationDisposition d) { return Self(c)->Open(p, d); };
  api.close = [](void* c, DeviceHandle h) { Self(c)->Close(h); };
  api.getHidAttributes = [](void* c, DeviceHandle h, HidAttributes* a) { return Self(c)->GetHidAttributes(h, a); };
  api.getHidCaps = [](void* c, DeviceHandle h, HidCaps* k) { return Self(c)->GetHidCaps(h, k); };
  api.setFeature = [](void* c, DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return Self(c)->SetFeature(h, r, n);
  };
  api.getFeature = [](void* c, DeviceHandle h, std::uint8_t* r, std::uint32_t n) { return Self(c)->GetFeature(h, r, n); };
  api.writeReport = [](void* c, DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return Self(c)->WriteReport(h, r, n);
  };
  api.readReport = [](void* c, DeviceHandle h, std::uint8_t* r, std::uint32_t n, std::uint32_t* got) {
    return Self(c)->ReadReport(h, r, n, got);
  };
  api.scsiPassThrough = [](void* c, DeviceHandle h, ScsiRequest* r) { return Self(c)->ScsiPassThrough(h, r); };
  api.lastError = [](void* c) { return Self(c)->LastError(); };
  api.sleepMs = [](void* c, std::uint32_t ms) { Self(c)->SleepMs(ms); };
  return api;
}

}  // namespace device
