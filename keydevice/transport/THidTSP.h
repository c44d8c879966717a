// Keys that present themselves as USB HID devices: one frame per report,
// in feature reports or in output/input reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/device/DeviceApi.h"
#include "keydevice/transport/TTSP.h"
#include "keydevice/transport/TransportFrame.h"

namespace transport {

struct HidDevice : TspDevice {
  // Length of every report exchanged, report-ID byte included.
  std::uint16_t reportLength = 0;
  // 1: frames travel in output/input reports; 0: in feature reports.
  std::uint32_t useReadWrite = 0;
};

class THidTSP final : public TTSP {
 public:
  static constexpr std::uint32_t kType = 2;

  // A report carries the report ID and at least a frame header; received
  // reports are kept in a frame buffer of kResponseFrameCapacity bytes.
  static constexpr std::uint16_t kMinReportLength = 1 + kFrameHeaderLength;
  static constexpr std::uint16_t kMaxReportLength = 1 + kResponseFrameCapacity;

  // Feature sends are retried only while the device reports that it is not
  // connected; reads poll until the response is ready (HidReadPoll).
  static constexpr std::uint32_t kFeatureSendAttempts = 21;
  static constexpr std::uint32_t kNotConnectedWaitMs = 1000;

  explicit THidTSP(const device::DeviceApi& api);
  ~THidTSP() override = default;

  bool Init() override;
  void Uninit() override;
  std::uint32_t EnumDevice(char* output, std::size_t capacity) override;
  TspDevice* OpenDevice(const char* devicePath) override;
  void CloseDevice(TspDevice* device) override;
  std::int32_t SendCmd(TspDevice* device, const std::uint8_t* command, std::uint32_t length,
                       std::uint8_t* response, std::size_t responseCapacity) override;

 private:
  // report holds reportLength bytes; frame receives reportLength - 1 bytes
  // and received says how many of them the device delivered.
  bool WriteFeatureReport(const HidDevice& hid, const std::uint8_t* report);
  bool ReadFeatureReport(const HidDevice& hid, std::uint8_t* report, std::size_t* received);
  bool WriteOutputReport(const HidDevice& hid, const std::uint8_t* report);
  bool ReadInputReport(const HidDevice& hid, std::uint8_t* report, std::size_t* received);

  device::DeviceApi api_;
};

}  // namespace transport
