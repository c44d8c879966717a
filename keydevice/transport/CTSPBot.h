// Keys that present themselves as a USB disk or CD-ROM drive: frames travel
// in a vendor SCSI command through SCSI pass-through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/device/DeviceApi.h"
#include "keydevice/transport/TTSP.h"
#include "keydevice/transport/TransportFrame.h"

namespace transport {

class DevicePathList;

struct BotDevice : TspDevice {
  // Kept to reopen the device when a read comes back malformed.
  char devicePath[kDevicePathCapacity] = {};
};

class CTSPBot final : public TTSP {
 public:
  static constexpr std::uint32_t kType = 1;

  static constexpr std::uint8_t kVendorOpcode = 0xFA;
  static constexpr std::uint8_t kWriteFrameCode = 0x3A;
  static constexpr std::uint8_t kReadFrameCode = 0x08;
  static constexpr std::uint8_t kTargetId = 1;
  static constexpr std::uint8_t kCdbLength = 16;
  static constexpr std::uint8_t kSenseInfoLength = 16;
  static constexpr std::uint32_t kTimeOutSeconds = 300;
  // Every read asks for this much; longer responses cannot arrive.
  static constexpr std::uint32_t kReadTransferLength = 512;
  // A malformed read is retried after a reopen, at most this often.
  static constexpr std::uint32_t kReadRetries = 2;

  explicit CTSPBot(const device::DeviceApi& api);
  ~CTSPBot() override = default;

  bool Init() override;
  void Uninit() override;
  std::uint32_t EnumDevice(char* output, std::size_t capacity) override;
  TspDevice* OpenDevice(const char* devicePath) override;
  void CloseDevice(TspDevice* device) override;
  std::int32_t SendCmd(TspDevice* device, const std::uint8_t* command, std::uint32_t length,
                       std::uint8_t* response, std::size_t responseCapacity) override;

 private:
  void EnumerateClass(device::InterfaceClass interfaceClass, DevicePathList& list,
                      bool* full);
  // On success frame holds the response frame and *frameLength its length.
  bool ReadFrame(const BotDevice& bot, std::uint8_t (&frame)[kResponseFrameCapacity],
                 std::size_t* frameLength);
  void NudgeDevice(const char* devicePath);

  device::DeviceApi api_;
};

}  // namespace transport
