#include "keysim/bench/DevicePort.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "keysim/transport/DeviceViews.h"

namespace keysim {
namespace {
// Handle values are unique across all ports, as a process's handles are:
// one client's handle never names another client's device.
std::atomic<device::DeviceHandle> gNextHandle{0x100};
}  // namespace

InterfaceSnapshot DevicePort::ListInterfaces(device::InterfaceClass interfaceClass) {
  std::lock_guard<std::mutex> lock(bench_.Mutex());
  return bench_.SnapshotLocked(interfaceClass);
}

device::DeviceHandle DevicePort::Open(const char* path, device::CreationDisposition, std::uint32_t* error) {
  std::lock_guard<std::mutex> lock(bench_.Mutex());
  SimulatedKey* key = path ? bench_.FindPluggedByPathLocked(path) : nullptr;
  if (key == nullptr) {
    *error = device::kErrorFileNotFound;
    return device::kInvalidDevice;
  }
  if (key->faults.deniedOpens > 0) {
    --key->faults.deniedOpens;
    *error = key->faults.openError;
    return device::kInvalidDevice;
  }
  if (handles_.size() >= kMaxOpenHandles) {
    *error = device::kErrorGenFailure;
    return device::kInvalidDevice;
  }
  device::DeviceHandle handle = gNextHandle.fetch_add(4);
  handles_[handle] = OpenHandle{key->Id(), key->generation};
  return handle;
}

void DevicePort::Close(device::DeviceHandle handle) {
  std::lock_guard<std::mutex> lock(bench_.Mutex());
  handles_.erase(handle);
}

std::size_t DevicePort::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(bench_.Mutex());
  return handles_.size();
}

SimulatedKey* DevicePort::LiveKeyLocked(device::DeviceHandle handle, std::uint32_t* error) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    *error = device::kErrorInvalidHandle;
    return nullptr;
  }
  SimulatedKey* key = bench_.FindKeyLocked(it->second.keyId);
  if (key == nullptr || !key->plugged || key->generation != it->second.generation) {
    *error = device::kErrorDeviceNotConnected;
    return nullptr;
  }
  return key;
}

template <typename Call>
bool DevicePort::Run(device::DeviceHandle handle, std::uint32_t* error, Call call) {
  ViewResult result;
  {
    std::lock_guard<std::mutex> lock(bench_.Mutex());
    SimulatedKey* key = LiveKeyLocked(handle, error);
    if (key == nullptr) return false;
    result = call(*key);
  }
  if (result.delayMs > 0 || result.transferUs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(result.delayMs) + std::chrono::microseconds(result.transferUs));
  if (!result.ok) *error = result.error;
  return result.ok;
}

bool DevicePort::GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes, std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidAttributesOf(key, attributes); });
}

bool DevicePort::GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps, std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidCapsOf(key, caps); });
}

bool DevicePort::SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length,
                            std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidSetFeature(key, report, length, bench_.TraceLocked()); });
}

bool DevicePort::GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidGetFeature(key, report, length); });
}

bool DevicePort::WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length,
                             std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidWriteReport(key, report, length, bench_.TraceLocked()); });
}

bool DevicePort::ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                            std::uint32_t* bytesRead, std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return HidReadReport(key, report, length, bytesRead); });
}

bool DevicePort::ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request, std::uint32_t* error) {
  return Run(handle, error, [&](SimulatedKey& key) { return keysim::ScsiPassThrough(key, request, bench_.TraceLocked()); });
}

}  // namespace keysim
