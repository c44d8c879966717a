// SetupAPI's interface sets as the simulated device hands them out: a
// snapshot of one class's device paths, walked by index and released, and
// the calling thread's last error. Shared by the in-process device and the
// client library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "keysim/client/ClientMutex.h"
#include <set>
#include <string>
#include <vector>

#include "keydevice/device/DeviceApi.h"

namespace keysim {

// What a walk over one interface class sees, injected faults included.
struct InterfaceSnapshot {
  std::uint32_t setError = device::kErrorSuccess;   // non-zero: no set
  std::vector<std::string> paths;
  int failIndex = -1;                               // enumeration fails here ...
  std::uint32_t failError = device::kErrorSuccess;  // ... with this error
  bool destroyFails = false;
};

class InterfaceSetTable {
 public:
  static constexpr std::size_t kMaxLiveSets = 64;

  ~InterfaceSetTable();
  // Null (with the error set) when the snapshot carries a set error or too
  // many sets are alive.
  device::InterfaceSet Add(InterfaceSnapshot snapshot);
  std::uint32_t Enumerate(device::InterfaceSet set, std::uint32_t index, char* path, std::size_t capacity) const;
  bool Destroy(device::InterfaceSet set);
  std::size_t LiveSets() const;

 private:
  mutable client::ClientMutex mutex_;
  std::set<InterfaceSnapshot*> sets_;
};

// GetLastError of the calling thread, as the simulated device sets it.
std::uint32_t LastDeviceError();
// Records the error and returns false, for "return ok || FailWith(e)".
bool FailWith(std::uint32_t error);

}  // namespace keysim
