// How a simulated key presents itself to the PC: HID with feature reports or
// with input/output reports, or mass storage as a disk or a CD-ROM drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keydevice/device/DeviceApi.h"
#include "keysim/card/KeyValues.h"

namespace keysim {

enum class TransportKind { HidFeature, HidReport, Disk, CdRom };

bool TransportFromName(std::string_view name, TransportKind* kind);
const char* TransportName(TransportKind kind);
device::InterfaceClass InterfaceClassOf(TransportKind kind);
inline bool IsHid(TransportKind kind) { return kind == TransportKind::HidFeature || kind == TransportKind::HidReport; }

struct TransportSettings {
  TransportKind kind = TransportKind::HidFeature;
  std::uint16_t vendorId = values::kVendorId;
  std::uint16_t productId = values::kProductId;
  std::uint16_t versionNumber = 0x0100;
  // Every report's length, report-ID byte included. The largest frame the
  // host sends or reads (a 240-byte READ BINARY under secure messaging)
  // needs 253.
  std::uint16_t reportLength = 513;
  std::string vendorName = values::kMakerName;  // mass storage: the path's vendor part
  // Feature reads that answer "not ready" before the response frame.
  std::uint32_t notReadyReads = 0;
};

// A device path as SetupAPI would give it; instance makes it unique.
std::string DevicePath(const TransportSettings& settings, const std::string& instance);

}  // namespace keysim
