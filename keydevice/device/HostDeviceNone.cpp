// A machine without a way to the key: every interface class is present and
// empty, as SetupAPI reports a class with no devices, and nothing opens.
#include "keydevice/device/ProcessDeviceApi.h"

namespace device {
namespace {

thread_local std::uint32_t lastError = kErrorSuccess;

// Any non-null value stands for the one, always empty, set.
char emptySet;

bool Fail(std::uint32_t error) {
  lastError = error;
  return false;
}

}  // namespace

DeviceApi HostDeviceApi() {
  DeviceApi api{};
  api.getInterfaceSet = [](void*, InterfaceClass) -> InterfaceSet { return &emptySet; };
  api.enumInterface = [](void*, InterfaceSet set, std::uint32_t, char* path, std::size_t capacity) {
    if (path && capacity > 0) path[0] = '\0';
    const std::uint32_t error = set == &emptySet ? kErrorNoMoreItems : kErrorInvalidHandle;
    Fail(error);
    return error;
  };
  api.destroyInterfaceSet = [](void*, InterfaceSet set) { return set == &emptySet || Fail(kErrorInvalidHandle); };
  api.open = [](void*, const char*, CreationDisposition) {
    Fail(kErrorFileNotFound);
    return kInvalidDevice;
  };
  api.close = [](void*, DeviceHandle) {};
  api.getHidAttributes = [](void*, DeviceHandle, HidAttributes*) { return Fail(kErrorInvalidHandle); };
  api.getHidCaps = [](void*, DeviceHandle, HidCaps*) { return Fail(kErrorInvalidHandle); };
  api.setFeature = [](void*, DeviceHandle, const std::uint8_t*, std::uint32_t) { return Fail(kErrorInvalidHandle); };
  api.getFeature = [](void*, DeviceHandle, std::uint8_t*, std::uint32_t) { return Fail(kErrorInvalidHandle); };
  api.writeReport = [](void*, DeviceHandle, const std::uint8_t*, std::uint32_t) { return Fail(kErrorInvalidHandle); };
  api.readReport = [](void*, DeviceHandle, std::uint8_t*, std::uint32_t, std::uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    return Fail(kErrorInvalidHandle);
  };
  api.scsiPassThrough = [](void*, DeviceHandle, ScsiRequest*) { return Fail(kErrorInvalidHandle); };
  api.lastError = [](void*) { return lastError; };
  api.sleepMs = [](void*, std::uint32_t) {};
  return api;
}

}  // namespace device
