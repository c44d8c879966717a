#include "keysim/bench/InProcessDevice.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace keysim {
namespace {

// GetLastError is per thread on Windows, whatever the device.
thread_local std::uint32_t tLastError = device::kErrorSuccess;

constexpr std::size_t kMaxLiveSets = 64;

InProcessDevice* Self(void* context) { return static_cast<InProcessDevice*>(context); }

}  // namespace

InProcessDevice::InProcessDevice(Bench& bench) : port_(bench) {}

InProcessDevice::~InProcessDevice() {
  for (InterfaceSnapshot* set : sets_) delete set;
}

bool InProcessDevice::Fail(std::uint32_t error) {
  tLastError = error;
  return false;
}

device::InterfaceSet InProcessDevice::GetInterfaceSet(device::InterfaceClass interfaceClass) {
  auto snapshot = std::make_unique<InterfaceSnapshot>(port_.ListInterfaces(interfaceClass));
  if (snapshot->setError != device::kErrorSuccess) {
    Fail(snapshot->setError);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(setsMutex_);
  if (sets_.size() >= kMaxLiveSets) {
    Fail(device::kErrorGenFailure);
    return nullptr;
  }
  InterfaceSnapshot* set = snapshot.release();
  sets_.insert(set);
  return set;
}

std::uint32_t InProcessDevice::EnumInterface(device::InterfaceSet set, std::uint32_t index, char* path,
                                             std::size_t capacity) {
  std::lock_guard<std::mutex> lock(setsMutex_);
  auto it = sets_.find(static_cast<InterfaceSnapshot*>(set));
  if (it == sets_.end()) return device::kErrorInvalidHandle;
  const InterfaceSnapshot& snapshot = **it;
  if (snapshot.failIndex >= 0 && index == static_cast<std::uint32_t>(snapshot.failIndex)) return snapshot.failError;
  if (index >= snapshot.paths.size()) return device::kErrorNoMoreItems;
  const std::string& text = snapshot.paths[index];
  if (path == nullptr || capacity < text.size() + 1) return device::kErrorInsufficientBuffer;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return device::kErrorSuccess;
}

bool InProcessDevice::DestroyInterfaceSet(device::InterfaceSet set) {
  std::lock_guard<std::mutex> lock(setsMutex_);
  auto it = sets_.find(static_cast<InterfaceSnapshot*>(set));
  if (it == sets_.end()) return Fail(device::kErrorInvalidHandle);
  bool fails = (*it)->destroyFails;
  delete *it;
  sets_.erase(it);
  return fails ? Fail(device::kErrorGenFailure) : true;
}

std::size_t InProcessDevice::LiveInterfaceSets() const {
  std::lock_guard<std::mutex> lock(setsMutex_);
  return sets_.size();
}

device::DeviceHandle InProcessDevice::Open(const char* path, device::CreationDisposition disposition) {
  std::uint32_t error = 0;
  device::DeviceHandle handle = port_.Open(path, disposition, &error);
  if (handle == device::kInvalidDevice) Fail(error);
  return handle;
}

void InProcessDevice::Close(device::DeviceHandle handle) { port_.Close(handle); }

bool InProcessDevice::GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes) {
  std::uint32_t error = 0;
  return port_.GetHidAttributes(handle, attributes, &error) || Fail(error);
}

bool InProcessDevice::GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps) {
  std::uint32_t error = 0;
  return port_.GetHidCaps(handle, caps, &error) || Fail(error);
}

bool InProcessDevice::SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.SetFeature(handle, report, length, &error) || Fail(error);
}

bool InProcessDevice::GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.GetFeature(handle, report, length, &error) || Fail(error);
}

bool InProcessDevice::WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  std::uint32_t error = 0;
  return port_.WriteReport(handle, report, length, &error) || Fail(error);
}

bool InProcessDevice::ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                                 std::uint32_t* bytesRead) {
  std::uint32_t error = 0;
  std::uint32_t ignored = 0;
  std::uint32_t* count = bytesRead ? bytesRead : &ignored;
  *count = 0;
  return port_.ReadReport(handle, report, length, count, &error) || Fail(error);
}

bool InProcessDevice::ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request) {
  std::uint32_t error = 0;
  if (request == nullptr) return Fail(device::kErrorGenFailure);
  return port_.ScsiPassThrough(handle, request, &error) || Fail(error);
}

std::uint32_t InProcessDevice::LastError() const { return tLastError; }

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
