#include "keydevice/transport/THidTSP.h"

#include <cstring>
#include <new>

#include "common/Log.h"
#include "keydevice/transport/DevicePathList.h"
#include "keydevice/transport/HidReadPoll.h"
#include "keydevice/transport/KeyDeviceIds.h"
#include "keydevice/transport/ScopedWipe.h"

namespace transport {

namespace {
constexpr unsigned kLog = zklog::kLevelTransport;
}  // namespace

THidTSP::THidTSP(const device::DeviceApi& api) : TTSP(kType), api_(api) {}

bool THidTSP::Init() { return true; }

void THidTSP::Uninit() {}

std::uint32_t THidTSP::EnumDevice(char* output, std::size_t capacity) {
  WriteLog(kLog, "[THidTSP::EnumDevice");
  device::InterfaceSet set = api_.getInterfaceSet(api_.context, device::InterfaceClass::Hid);
  if (!set) return 0;

  DevicePathList list(output, capacity);
  char path[kDevicePathCapacity];
  for (std::uint32_t index = 0;; ++index) {
    const std::uint32_t error = api_.enumInterface(api_.context, set, index, path, sizeof path);
    // A path too long for the layers above could never be opened as a key.
    if (error == device::kErrorInsufficientBuffer) continue;
    if (error != device::kErrorSuccess) {
      WriteLog(kLog, "* SetupDiEnumDeviceInterfaces dwReturn=0x%x", error);
      break;
    }
    // Interfaces held exclusively elsewhere, or refused to us, are left out.
    const device::DeviceHandle handle =
        api_.open(api_.context, path, device::CreationDisposition::OpenExisting);
    if (handle == device::kInvalidDevice) continue;
    device::HidAttributes attributes{};
    const bool isKey = api_.getHidAttributes(api_.context, handle, &attributes) &&
                       attributes.vendorId == kKeyVendorId;
    api_.close(api_.context, handle);
    if (isKey && !list.Append(path)) break;
  }

  const std::uint32_t count = api_.destroyInterfaceSet(api_.context, set) ? list.count() : 0;
  WriteLog(kLog, "return value=0x%08x,THidTSP::EnumDevice]", count);
  return count;
}

TspDevice* THidTSP::OpenDevice(const char* devicePath) {
  WriteLog(kLog, "[THidTSP::OpenDevice");
  const device::DeviceHandle handle =
      devicePath ? api_.open(api_.context, devicePath, device::CreationDisposition::OpenExisting)
                 : device::kInvalidDevice;
  if (handle == device::kInvalidDevice) {
    WriteLog(kLog, "CreateFile==false");
    return nullptr;
  }

  device::HidCaps caps{};
  if (!api_.getHidCaps(api_.context, handle, &caps)) {
    api_.close(api_.context, handle);
    WriteLog(kLog, "GetHidCap(hHandle,hidp_cap)=false");
    return nullptr;
  }
  const bool useReadWrite = caps.inputReportLength != 0;
  const std::uint16_t reportLength =
      useReadWrite ? caps.inputReportLength : caps.featureReportLength;
  if (reportLength < kMinReportLength || reportLength > kMaxReportLength) {
    api_.close(api_.context, handle);
    WriteLog(kLog, "* reportLength=0x%x unsupported", reportLength);
    WriteLog(kLog, "GetHidCap(hHandle,hidp_cap)=false");
    return nullptr;
  }

  HidDevice* hid = new (std::nothrow) HidDevice;
  if (!hid) {
    api_.close(api_.context, handle);
    return nullptr;
  }
  hid->handle = handle;
  hid->reportLength = reportLength;
  hid->useReadWrite = useReadWrite ? 1 : 0;
  WriteLog(kLog, "THidTSP::OpenDevice]");
  return hid;
}

void THidTSP::CloseDevice(TspDevice* device) {
  if (!device) return;
  WriteLog(kLog, "[THidTSP::CloseDevice");
  api_.close(api_.context, device->handle);
  device->handle = device::kInvalidDevice;
  delete static_cast<HidDevice*>(device);
  WriteLog(kLog, "THidTSP::CloseDevice]");
}

std::int32_t THidTSP::SendCmd(TspDevice* device, const std::uint8_t* command, std::uint32_t length,
                              std::uint8_t* response, std::size_t responseCapacity) {
  HidDevice* hid = static_cast<HidDevice*>(device);
  if (!hid || (!command && length > 0) || !response) return -1;

  std::uint8_t frame[kCommandFrameCapacity];
  ScopedWipe wipeFrame(frame, sizeof frame);
  const std::size_t frameLength = BuildCommandFrame(command, length, frame);

  // The transport never splits a frame over several reports.
  const std::size_t reportLength = hid->reportLength;
  if (frameLength > reportLength - 1) {
    WriteLog(kLog, " * frame length=0x%zx exceeds report payload=0x%zx", frameLength,
             reportLength - 1);
    WriteLog(kLog, "SenCmd_Hid WRITEBUF_FLG ==false");
    return -1;
  }

  std::uint8_t report[kMaxReportLength];
  ScopedWipe wipeReport(report, sizeof report);
  std::memset(report, 0, reportLength);
  std::memcpy(report + 1, frame, frameLength);
  const bool written = hid->useReadWrite ? WriteOutputReport(*hid, report)
                                         : WriteFeatureReport(*hid, report);
  if (!written) {
    WriteLog(kLog, "SenCmd_Hid WRITEBUF_FLG ==false");
    return -1;
  }

  std::size_t received = 0;
  const bool read = hid->useReadWrite ? ReadInputReport(*hid, report, &received)
                                      : ReadFeatureReport(*hid, report, &received);
  if (!read) {
    WriteLog(kLog, "SenCmd_Hid READBUF_FLG ==false");
    return -1;
  }

  const std::uint8_t* responseFrame = report + 1;
  const std::size_t claimed = ClaimedResponseFrameLength(responseFrame);
  if (claimed > received) {
    WriteLog(kLog, " * response length=0x%zx beyond report length=0x%zx", claimed, received);
    WriteLog(kLog, "SenCmd_Hid READBUF_FLG ==false");
    return -1;
  }
  const std::size_t responseLength = claimed - kFrameHeaderLength;
  if (responseLength > responseCapacity) {
    WriteLog(kLog, " * response length=0x%zx beyond buffer length=0x%zx", responseLength,
             responseCapacity);
    WriteLog(kLog, "SenCmd_Hid READBUF_FLG ==false");
    return -1;
  }
  std::memcpy(response, responseFrame + kFrameHeaderLength, responseLength);
  return static_cast<std::int32_t>(responseLength);
}

bool THidTSP::WriteFeatureReport(const HidDevice& hid, const std::uint8_t* report) {
  for (std::uint32_t attempt = 0; attempt < kFeatureSendAttempts; ++attempt) {
    if (api_.setFeature(api_.context, hid.handle, report, hid.reportLength)) return true;
    const std::uint32_t error = api_.lastError(api_.context);
    WriteLog(kLog, "* HidD_SetFeature dwReturn=0x%x", error);
    // Only a key that has dropped off the bus for a moment is worth waiting for.
    if (error != device::kErrorDeviceNotConnected) return false;
    if (attempt + 1 < kFeatureSendAttempts) api_.sleepMs(api_.context, kNotConnectedWaitMs);
  }
  return false;
}

bool THidTSP::ReadFeatureReport(const HidDevice& hid, std::uint8_t* report, std::size_t* received) {
  HidReadPoll poll;
  std::uint32_t error = device::kErrorSuccess;
  bool lastReadFailed = false;
  std::uint32_t waitMs = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    // Byte 0 selects report ID 0 for the read.
    std::memset(report, 0, hid.reportLength);
    const bool ok = api_.getFeature(api_.context, hid.handle, report, hid.reportLength);
    // Until the key has its answer ready the report does not carry the marker.
    if (ok && report[1] == kResponseMarker) {
      *received = hid.reportLength - 1u;
      return true;
    }
    error = ok ? device::kErrorSuccess : api_.lastError(api_.context);
    lastReadFailed = !ok;
    WriteLog(kLog, "  * HidD_GetFeature dwReturn=0x%x,i=0x%x", error, attempt);
    if (!poll.NextWait(error, &waitMs)) break;
    api_.sleepMs(api_.context, waitMs);
  }
  if (lastReadFailed) WriteLog(kLog, "* HidD_SetFeature dwReturn=0x%x", error);
  return false;
}

bool THidTSP::WriteOutputReport(const HidDevice& hid, const std::uint8_t* report) {
  if (api_.writeReport(api_.context, hid.handle, report, hid.reportLength)) return true;
  WriteLog(kLog, " * WriteFile dwReturn=0x%x", api_.lastError(api_.context));
  return false;
}

bool THidTSP::ReadInputReport(const HidDevice& hid, std::uint8_t* report, std::size_t* received) {
  std::memset(report, 0, hid.reportLength);
  std::uint32_t bytesRead = 0;
  const bool ok = api_.readReport(api_.context, hid.handle, report, hid.reportLength, &bytesRead);
  if (bytesRead > hid.reportLength) bytesRead = hid.reportLength;
  if (ok && bytesRead >= 2 && report[1] == kResponseMarker) {
    *received = bytesRead - 1u;
    return true;
  }
  const std::uint32_t error = ok ? device::kErrorSuccess : api_.lastError(api_.context);
  WriteLog(kLog, " * ReadFile dwReturn=0x%x", error);
  if (!ok) WriteLog(kLog, " * HidD_SetFeature dwReturn=0x%x", error);
  return false;
}

}  // namespace transport
