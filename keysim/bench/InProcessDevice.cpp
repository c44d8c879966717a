#include "keysim/bench/InProcessDevice.h"

#include <chrono>
#include <thread>

namespace keysim {
namespace {
InProcessDevice* Self(void* context) { return static_cast<InProcessDevice*>(context); }
}  // namespace

InProcessDevice::InProcessDevice(Bench& bench) : port_(bench) {}

device::InterfaceSet InProcessDevice::GetInterfaceSet(device::InterfaceClass interfaceClass) {
  return sets_.Add(port_.ListInterfaces(interfaceClass));
}

std::uint32_t InProcessDevice::EnumInterface(device::InterfaceSet set, std::uint32_t index, char* path,
                                             std::size_t capacity) {
  return sets_.Enumerate(set, index, path, capacity);
}

bool InProcessDevice::DestroyInterfaceSet(device::InterfaceSet set) { return sets_.Destroy(set); }

device::DeviceHandle InProcessDevice::Open(const char* path, device::CreationDisposition disposition) {
  std::uint32_t error = 0;
  device::DeviceHandle handle = port_.Open(path, disposition, &error);
  if (handle == device::kInvalidDevice) FailWith(error);
  return handle;
}

void InProcessDevice::Close(device::DeviceHandle handle) { port_.Close(handle); }

bool InProcessDevice::GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes) {
  std::uint32_t error = 0;
  return port_.GetHidAttributes(handle, attributes, &error) || FailWith(error);
}

bool InProcessDevice::GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps) {
  std::uint32_t error = 0;
  return port_.GetHidCaps(handle, caps, &error) || FailWith(error);
}

bool InProcessDevice::SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.SetFeature(handle, report, length, &error) || FailWith(error);
}

bool InProcessDevice::GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.GetFeature(handle, report, length, &error) || FailWith(error);
}

bool InProcessDevice::WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.WriteReport(handle, report, length, &error) || FailWith(error);
}

bool InProcessDevice::ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                                 std::uint32_t* bytesRead) {
  std::uint32_t error = 0;
  std::uint32_t ignored = 0;
  std::uint32_t* count = bytesRead ? bytesRead : &ignored;
  *count = 0;
  return port_.ReadReport(handle, report, length, count, &error) || FailWith(error);
}

bool InProcessDevice::ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request) {
  std::uint32_t error = 0;
  if (request == nullptr) return FailWith(device::kErrorGenFailure);
  return port_.ScsiPassThrough(handle, request, &error) || FailWith(error);
}

std::uint32_t InProcessDevice::LastError() const { return LastDeviceError(); }

void InProcessDevice::SleepMs(std::uint32_t milliseconds) {
  auto scaled = static_cast<std::int64_t>(milliseconds * sleepScale_);
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

device::DeviceApi InProcessDevice::Api() {
  device::DeviceApi api{};
  api.context = this;
  api.getInterfaceSet = [](void* c, device::InterfaceClass k) { return Self(c)->GetInterfaceSet(k); };
  api.enumInterface = [](void* c, device::InterfaceSet s, std::uint32_t i, char* p, std::size_t n) {
    return Self(c)->EnumInterface(s, i, p, n);
  };
  api.destroyInterfaceSet = [](void* c, device::InterfaceSet s) { return Self(c)->DestroyInterfaceSet(s); };
  api.open = [](void* c, const char* p, device::CreationDisposition d) { return Self(c)->Open(p, d); };
  api.close = [](void* c, device::DeviceHandle h) { Self(c)->Close(h); };
  api.getHidAttributes = [](void* c, device::DeviceHandle h, device::HidAttributes* a) {
    return Self(c)->GetHidAttributes(h, a);
  };
  api.getHidCaps = [](void* c, device::DeviceHandle h, device::HidCaps* caps) { return Self(c)->GetHidCaps(h, caps); };
  api.setFeature = [](void* c, device::DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return Self(c)->SetFeature(h, r, n);
  };
  api.getFeature = [](void* c, device::DeviceHandle h, std::uint8_t* r, std::uint32_t n) {
    return Self(c)->GetFeature(h, r, n);
  };
  api.writeReport = [](void* c, device::DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return Self(c)->WriteReport(h, r, n);
  };
  api.readReport = [](void* c, device::DeviceHandle h, std::uint8_t* r, std::uint32_t n, std::uint32_t* got) {
    return Self(c)->ReadReport(h, r, n, got);
  };
  api.scsiPassThrough = [](void* c, device::DeviceHandle h, device::ScsiRequest* r) {
    return Self(c)->ScsiPassThrough(h, r);
  };
  api.lastError = [](void* c) { return Self(c)->LastError(); };
  api.sleepMs = [](void* c, std::uint32_t ms) { Self(c)->SleepMs(ms); };
  return api;
}

}  // namespace keysim
