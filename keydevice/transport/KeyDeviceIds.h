// How the maker's keys are recognised among the machine's devices.
#pragma once

#include <cstdint>

namespace transport {

// USB vendor ID of HID keys; the product ID plays no part.
inline constexpr std::uint16_t kKeyVendorId = 0x14D6;

// The maker's name as the vendor part of a mass-storage key's device path
// carries it; compared without regard to case.
inline constexpr char kMakerNameInPath[] = "Zorvane";

}  // namespace transport
