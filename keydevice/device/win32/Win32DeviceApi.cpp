#include "keydevice/device/win32/Win32DeviceApi.h"

#include <windows.h>

#include <setupapi.h>
// hidsdi.h brings hidusage.h and hidpi.h in the order they need; the
// mingw-w64 headers declare the HID functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
// CTL_CODE and friends, left out by WIN32_LEAN_AND_MEAN.
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace device {

namespace {

constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr GUID kDiskInterfaceClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kCdRomInterfaceClass = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// The pass-through record, a filler and the sense area: one buffer given to
// DeviceIoControl as input and output, 96 bytes in a 64-bit process. A
// 32-bit process passes the record of its own bitness (44 bytes, which
// 64-bit Windows converts), so the buffer is 80 bytes there.
struct ScsiPassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT sptd;
  ULONG filler;
  UCHAR sense[32];
};
#ifdef _WIN64
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
static_assert(offsetof(ScsiPassThroughRequest, sense) == 60);
static_assert(sizeof(ScsiPassThroughRequest) == 96);
#else
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(offsetof(ScsiPassThroughRequest, sense) == 48);
static_assert(sizeof(ScsiPassThroughRequest) == 80);
#endif
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(HIDP_STATUS_SUCCESS == 0x110000);
static_assert(sizeof(void*) == sizeof(DeviceHandle));

// SetupDiEnumDeviceInterfaces needs the class again for every member.
struct Win32InterfaceSet {
  HDEVINFO info;
  GUID interfaceClass;
};

HANDLE ToHandle(DeviceHandle handle) { return reinterpret_cast<HANDLE>(handle); }

const GUID& ClassGuid(InterfaceClass interfaceClass) {
  switch (interfaceClass) {
    case InterfaceClass::Disk: return kDiskInterfaceClass;
    case InterfaceClass::CdRom: return kCdRomInterfaceClass;
    case InterfaceClass::Hid: break;
  }
  return kHidInterfaceClass;
}

InterfaceSet GetInterfaceSet(void*, InterfaceClass interfaceClass) {
  const GUID& guid = ClassGuid(interfaceClass);
  HDEVINFO info = SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (info == INVALID_HANDLE_VALUE) return nullptr;
  auto* set = static_cast<Win32InterfaceSet*>(std::malloc(sizeof(Win32InterfaceSet)));
  if (!set) {
    SetupDiDestroyDeviceInfoList(info);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  set->info = info;
  set->interfaceClass = guid;
  return set;
}

std::uint32_t EnumInterface(void*, InterfaceSet opaqueSet, std::uint32_t index, char* path,
                            std::size_t capacity) {
  auto* set = static_cast<Win32InterfaceSet*>(opaqueSet);
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  if (!SetupDiEnumDeviceInterfaces(set->info, nullptr, &set->interfaceClass, index,
                                   &interfaceData))
    return GetLastError();

  // Size query first: failing with ERROR_INSUFFICIENT_BUFFER is its success.
  DWORD required = 0;
  if (SetupDiGetDeviceInterfaceDetailA(set->info, &interfaceData, nullptr, 0, &required,
                                       nullptr))
    return kErrorGenFailure;
  DWORD error = GetLastError();
  if (error != ERROR_INSUFFICIENT_BUFFER) return error ? error : kErrorGenFailure;
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return kErrorGenFailure;

  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required));
  if (!detail) return ERROR_NOT_ENOUGH_MEMORY;
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  std::uint32_t result = kErrorSuccess;
  if (!SetupDiGetDeviceInterfaceDetailA(set->info, &interfaceData, detail, required, nullptr,
                                        nullptr)) {
    error = GetLastError();
    // kErrorInsufficientBuffer is reserved for a path the caller cannot hold.
    result = (error == kErrorSuccess || error == kErrorInsufficientBuffer) ? kErrorGenFailure
                                                                          : error;
  } else {
    const std::size_t maxLength = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                                      DevicePath);
    const std::size_t length = strnlen(detail->DevicePath, maxLength);
    if (length == maxLength) {
      result = kErrorGenFailure;
    } else if (length >= capacity) {
      result = kErrorInsufficientBuffer;
    } else {
      std::memcpy(path, detail->DevicePath, length + 1);
    }
  }
  std::free(detail);
  return result;
}

bool DestroyInterfaceSet(void*, InterfaceSet opaqueSet) {
  auto* set = static_cast<Win32InterfaceSet*>(opaqueSet);
  const bool destroyed = SetupDiDestroyDeviceInfoList(set->info) != FALSE;
  std::free(set);
  return destroyed;
}

DeviceHandle Open(void*, const char* path, CreationDisposition disposition) {
  const DWORD creation =
      disposition == CreationDisposition::CreateNew ? CREATE_NEW : OPEN_EXISTING;
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kInvalidDevice;
  return reinterpret_cast<DeviceHandle>(handle);
}

void Close(void*, DeviceHandle handle) {
  if (handle != kInvalidDevice) CloseHandle(ToHandle(handle));
}

bool GetHidAttributes(void*, DeviceHandle handle, HidAttributes* attributes) {
  HIDD_ATTRIBUTES hidAttributes{};
  hidAttributes.Size = sizeof hidAttributes;
  if (!HidD_GetAttributes(ToHandle(handle), &hidAttributes)) return false;
  attributes->vendorId = hidAttributes.VendorID;
  attributes->productId = hidAttributes.ProductID;
  attributes->versionNumber = hidAttributes.VersionNumber;
  return true;
}

bool GetHidCaps(void*, DeviceHandle handle, HidCaps* caps) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(ToHandle(handle), &preparsed)) return false;
  HIDP_CAPS hidCaps{};
  const bool ok = HidP_GetCaps(preparsed, &hidCaps) == HIDP_STATUS_SUCCESS;
  HidD_FreePreparsedData(preparsed);
  if (!ok) return false;
  caps->inputReportLength = hidCaps.InputReportByteLength;
  caps->outputReportLength = hidCaps.OutputReportByteLength;
  caps->featureReportLength = hidCaps.FeatureReportByteLength;
  return true;
}

bool SetFeature(void*, DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  // HidD_SetFeature takes a non-const buffer but only reads it.
  return HidD_SetFeature(ToHandle(handle), const_cast<std::uint8_t*>(report), length) != FALSE;
}

bool GetFeature(void*, DeviceHandle handle, std::uint8_t* report, std::uint32_t length) {
  return HidD_GetFeature(ToHandle(handle), report, length) != FALSE;
}

bool WriteReport(void*, DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  DWORD written = 0;
  return WriteFile(ToHandle(handle), report, length, &written, nullptr) != FALSE;
}

bool ReadReport(void*, DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                std::uint32_t* bytesRead) {
  DWORD read = 0;
  const bool ok = ReadFile(ToHandle(handle), report, length, &read, nullptr) != FALSE;
  *bytesRead = read;
  return ok;
}

bool ScsiPassThrough(void*, DeviceHandle handle, ScsiRequest* request) {
  ScsiPassThroughRequest buffer;
  std::memset(&buffer, 0, sizeof buffer);
  SCSI_PASS_THROUGH_DIRECT& sptd = buffer.sptd;
  sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  sptd.PathId = request->pathId;
  sptd.TargetId = request->targetId;
  sptd.Lun = request->lun;
  sptd.CdbLength = request->cdbLength;
  sptd.SenseInfoLength = request->senseInfoLength;
  sptd.DataIn = request->dataIn;
  sptd.DataTransferLength = request->dataTransferLength;
  sptd.TimeOutValue = request->timeOutValue;
  sptd.DataBuffer = request->dataBuffer;
  sptd.SenseInfoOffset = offsetof(ScsiPassThroughRequest, sense);
  std::memcpy(sptd.Cdb, request->cdb, sizeof sptd.Cdb);
  std::memcpy(buffer.sense, request->sense, sizeof buffer.sense);

  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(ToHandle(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT, &buffer,
                                  sizeof buffer, &buffer, sizeof buffer, &returned, nullptr);
  if (!ok) return false;
  request->dataTransferLength = sptd.DataTransferLength;
  std::memcpy(request->sense, buffer.sense, sizeof request->sense);
  return true;
}

std::uint32_t LastError(void*) { return GetLastError(); }

void SleepMs(void*, std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace

DeviceApi Win32DeviceApi() {
  DeviceApi api{};
  api.context = nullptr;
  api.getInterfaceSet = GetInterfaceSet;
  api.enumInterface = EnumInterface;
  api.destroyInterfaceSet = DestroyInterfaceSet;
  api.open = Open;
  api.close = Close;
  api.getHidAttributes = GetHidAttributes;
  api.getHidCaps = GetHidCaps;
  api.setFeature = SetFeature;
  api.getFeature = GetFeature;
  api.writeReport = WriteReport;
  api.readReport = ReadReport;
  api.scsiPassThrough = ScsiPassThrough;
  api.lastError = LastError;
  api.sleepMs = SleepMs;
  return api;
}

}  // namespace device
