// The device calls as a simulated key answers them: HID attributes,
// capabilities, feature reports and input/output reports, and the vendor
// SCSI command of mass-storage keys. The caller has checked that the key is
// plugged in and the handle is alive.
#pragma once

#include <cstdint>

#include "keydevice/device/DeviceApi.h"
#include "keysim/bench/SimulatedKey.h"

namespace keysim {

struct ViewResult {
  bool ok = true;
  std::uint32_t error = device::kErrorSuccess;
  std::uint32_t delayMs = 0;  // how long the caller holds the answer back
  std::int64_t transferUs = 0;  // ... and the key's time on the bus and for the answer

  static ViewResult Fail(std::uint32_t error) { return ViewResult{false, error, 0, 0}; }
};

ViewResult HidAttributesOf(const SimulatedKey& key, device::HidAttributes* attributes);
ViewResult HidCapsOf(const SimulatedKey& key, device::HidCaps* caps);

// Feature-report mode: a set carries the command frame, gets poll for the
// response frame (reports without "R" while the key is not ready).
ViewResult HidSetFeature(SimulatedKey& key, const std::uint8_t* report, std::uint32_t length, ExchangeTrace* trace);
ViewResult HidGetFeature(SimulatedKey& key, std::uint8_t* report, std::uint32_t length);

// Input/output-report mode: one write, one read.
ViewResult HidWriteReport(SimulatedKey& key, const std::uint8_t* report, std::uint32_t length, ExchangeTrace* trace);
ViewResult HidReadReport(SimulatedKey& key, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead);

// 0xFA 0x3A writes the command frame, 0xFA 0x08 reads up to 512 bytes of
// the response frame.
ViewResult ScsiPassThrough(SimulatedKey& key, device::ScsiRequest* request, ExchangeTrace* trace);

}  // namespace keysim
