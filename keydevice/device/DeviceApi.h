// The device calls of the two transports, behind one table of function
// pointers. THidTSP and CTSPBot keep all their logic (framing, retries,
// polling, report modes, log lines) above this seam; implementations only
// forward to the operating system (Win32: SetupAPI, HID, DeviceIoControl) or
// to the key simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device {

// Error codes as the Win32 calls report them; the simulated device uses the
// same values so that the transports behave identically on both.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 0x48F;

enum class InterfaceClass : std::uint32_t {
  Hid = 0,    // {4D1E55B2-F16F-11CF-88CB-001111000030}
  Disk = 1,   // {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
  CdRom = 2,  // {53F56308-B6BF-11D0-94F2-00A0C91EFB8B}
};

enum class CreationDisposition : std::uint32_t {
  OpenExisting = 0,  // HID keys
  CreateNew = 1,     // mass-storage keys
};

using InterfaceSet = void*;              // null: no set
using DeviceHandle = std::intptr_t;      // kInvalidDevice: not open
inline constexpr DeviceHandle kInvalidDevice = -1;

struct HidAttributes {
  std::uint16_t vendorId;
  std::uint16_t productId;
  std::uint16_t versionNumber;
};

// Report byte lengths, report-ID byte included (HidP_GetCaps).
struct HidCaps {
  std::uint16_t inputReportLength;
  std::uint16_t outputReportLength;
  std::uint16_t featureReportLength;
};

// The fields of SCSI_PASS_THROUGH_DIRECT that the transport sets or reads.
struct ScsiRequest {
  std::uint8_t pathId;
  std::uint8_t targetId;
  std::uint8_t lun;
  std::uint8_t cdbLength;
  std::uint8_t senseInfoLength;
  std::uint8_t dataIn;                // 0: to the device, 1: from the device
  std::uint32_t dataTransferLength;   // in: buffer length; out: bytes moved
  std::uint32_t timeOutValue;         // seconds
  std::uint8_t* dataBuffer;
  std::uint8_t cdb[16];
  std::uint8_t sense[32];
};

struct DeviceApi {
  void* context;

  // SetupAPI walk: the set of present interfaces of a class, one device path
  // per member index (kErrorSuccess, kErrorNoMoreItems at the end, or another
  // error), and the release of the set (false when that fails).
  // kErrorInsufficientBuffer means only that this member's path does not fit
  // capacity; the transports skip that member and go on.
  InterfaceSet (*getInterfaceSet)(void* context, InterfaceClass interfaceClass);
  std::uint32_t (*enumInterface)(void* context, InterfaceSet set, std::uint32_t index,
                                 char* path, std::size_t capacity);
  bool (*destroyInterfaceSet)(void* context, InterfaceSet set);

  // CreateFileA with read + write access, shared read + write.
  DeviceHandle (*open)(void* context, const char* path, CreationDisposition disposition);
  void (*close)(void* context, DeviceHandle handle);

  bool (*getHidAttributes)(void* context, DeviceHandle handle, HidAttributes* attributes);
  // HidD_GetPreparsedData + HidP_GetCaps (0x110000) + HidD_FreePreparsedData.
  bool (*getHidCaps)(void* context, DeviceHandle handle, HidCaps* caps);
  bool (*setFeature)(void* context, DeviceHandle handle, const std::uint8_t* report,
                     std::uint32_t length);
  bool (*getFeature)(void* context, DeviceHandle handle, std::uint8_t* report,
                     std::uint32_t length);
  // WriteFile / ReadFile of one output or input report.
  bool (*writeReport)(void* context, DeviceHandle handle, const std::uint8_t* report,
                      std::uint32_t length);
  bool (*readReport)(void* context, DeviceHandle handle, std::uint8_t* report,
                     std::uint32_t length, std::uint32_t* bytesRead);

  // DeviceIoControl(IOCTL_SCSI_PASS_THROUGH_DIRECT) with the request as both
  // input and output.
  bool (*scsiPassThrough)(void* context, DeviceHandle handle, ScsiRequest* request);

  // GetLastError of the calling thread after a failed call above.
  std::uint32_t (*lastError)(void* context);

  // The transports' waits between retries; a simulation may shorten them.
  void (*sleepMs)(void* context, std::uint32_t milliseconds);
};

}  // namespace device
