#include "keysim/client/InterfaceSets.h"

#include <cstring>

namespace keysim {
namespace {
// Per thread, whatever the device, as on Windows.
thread_local std::uint32_t tLastError = device::kErrorSuccess;
}  // namespace

std::uint32_t LastDeviceError() { return tLastError; }

bool FailWith(std::uint32_t error) {
  tLastError = error;
  return false;
}

InterfaceSetTable::~InterfaceSetTable() {
  for (InterfaceSnapshot* set : sets_) delete set;
}

device::InterfaceSet InterfaceSetTable::Add(InterfaceSnapshot snapshot) {
  if (snapshot.setError != device::kErrorSuccess) {
    FailWith(snapshot.setError);
    return nullptr;
  }
  std::lock_guard<client::ClientMutex> lock(mutex_);
  if (sets_.size() >= kMaxLiveSets) {
    FailWith(device::kErrorGenFailure);
    return nullptr;
  }
  auto* set = new InterfaceSnapshot(std::move(snapshot));
  sets_.insert(set);
  return set;
}

std::uint32_t InterfaceSetTable::Enumerate(device::InterfaceSet set, std::uint32_t index, char* path,
                                           std::size_t capacity) const {
  std::lock_guard<client::ClientMutex> lock(mutex_);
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

bool InterfaceSetTable::Destroy(device::InterfaceSet set) {
  std::lock_guard<client::ClientMutex> lock(mutex_);
  auto it = sets_.find(static_cast<InterfaceSnapshot*>(set));
  if (it == sets_.end()) return FailWith(device::kErrorInvalidHandle);
  bool fails = (*it)->destroyFails;
  delete *it;
  sets_.erase(it);
  return fails ? FailWith(device::kErrorGenFailure) : true;
}

std::size_t InterfaceSetTable::LiveSets() const {
  std::lock_guard<client::ClientMutex> lock(mutex_);
  return sets_.size();
}

}  // namespace keysim
