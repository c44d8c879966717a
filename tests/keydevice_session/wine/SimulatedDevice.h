// The device table over keysimd's client, for the Windows test programs:
// one forwarder per call.
#pragma once

#include "keydevice/device/DeviceApi.h"
#include "keysim/client/KeysimClient.h"

namespace session_wine {

inline device::DeviceApi SimulatedDeviceApi(keysim::client::DeviceClient* client) {
  using keysim::client::DeviceClient;
  device::DeviceApi api{};
  api.context = client;
  api.getInterfaceSet = [](void* c, device::InterfaceClass k) {
    return static_cast<DeviceClient*>(c)->GetInterfaceSet(k);
  };
  api.enumInterface = [](void* c, device::InterfaceSet s, std::uint32_t i, char* p, std::size_t n) {
    return static_cast<DeviceClient*>(c)->EnumInterface(s, i, p, n);
  };
  api.destroyInterfaceSet = [](void* c, device::InterfaceSet s) {
    return static_cast<DeviceClient*>(c)->DestroyInterfaceSet(s);
  };
  api.open = [](void* c, const char* p, device::CreationDisposition d) {
    return static_cast<DeviceClient*>(c)->Open(p, d);
  };
  api.close = [](void* c, device::DeviceHandle h) { static_cast<DeviceClient*>(c)->Close(h); };
  api.getHidAttributes = [](void* c, device::DeviceHandle h, device::HidAttributes* a) {
    return static_cast<DeviceClient*>(c)->GetHidAttributes(h, a);
  };
  api.getHidCaps = [](void* c, device::DeviceHandle h, device::HidCaps* k) {
    return static_cast<DeviceClient*>(c)->GetHidCaps(h, k);
  };
  api.setFeature = [](void* c, device::DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return static_cast<DeviceClient*>(c)->SetFeature(h, r, n);
  };
  api.getFeature = [](void* c, device::DeviceHandle h, std::uint8_t* r, std::uint32_t n) {
    return static_cast<DeviceClient*>(c)->GetFeature(h, r, n);
  };
  api.writeReport = [](void* c, device::DeviceHandle h, const std::uint8_t* r, std::uint32_t n) {
    return static_cast<DeviceClient*>(c)->WriteReport(h, r, n);
  };
  api.readReport = [](void* c, device::DeviceHandle h, std::uint8_t* r, std::uint32_t n,
                      std::uint32_t* got) {
    return static_cast<DeviceClient*>(c)->ReadReport(h, r, n, got);
  };
  api.scsiPassThrough = [](void* c, device::DeviceHandle h, device::ScsiRequest* r) {
    return static_cast<DeviceClient*>(c)->ScsiPassThrough(h, r);
  };
  api.lastError = [](void* c) { return static_cast<DeviceClient*>(c)->LastError(); };
  api.sleepMs = [](void* c, std::uint32_t ms) { static_cast<DeviceClient*>(c)->SleepMs(ms); };
  return api;
}

}  // namespace session_wine
