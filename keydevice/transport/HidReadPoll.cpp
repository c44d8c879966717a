#include "keydevice/transport/HidReadPoll.h"

#include <algorithm>

#include "keydevice/device/DeviceApi.h"

namespace transport {

bool HidReadPoll::NextWait(std::uint32_t error, std::uint32_t* waitMs) {
  if (spentMs_ >= kWaitBudgetMs) return false;
  if (error == device::kErrorDeviceNotConnected) {
    *waitMs = kNotConnectedWaitMs;
    spentMs_ += kLongestWaitMs;
    return true;
  }
  *waitMs = std::clamp(spentMs_ / kGrowthDivisor, kShortestWaitMs, kLongestWaitMs);
  spentMs_ += *waitMs;
  return true;
}

}  // namespace transport
