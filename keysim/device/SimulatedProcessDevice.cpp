// The process device of test and demo builds: the simulated device when the
// environment names a keysimd, the machine's own otherwise.
#include <mutex>
#include <optional>

#include "keydevice/device/ProcessDeviceApi.h"
#include "keysim/device/SimulatedDeviceApi.h"

namespace device {
namespace {

// One connection per process, shared by every table handed out; built in
// place, so choosing it cannot fail.
std::mutex simulatedLock;
std::optional<SimulatedDevice> simulated;

}  // namespace

DeviceApi ProcessDeviceApi() {
  if (!SimulatedDeviceRequested()) return HostDeviceApi();
  std::lock_guard<std::mutex> lock(simulatedLock);
  if (!simulated) simulated.emplace();
  return simulated->Api();
}

void ReleaseProcessDeviceApi() {
  std::lock_guard<std::mutex> lock(simulatedLock);
  simulated.reset();
}

}  // namespace device
