#include "keyinfocom/KeyLayerBinding.h"

#include <cstring>
#include <new>

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"

namespace keyinfocom {
namespace {

keydevice::MSP* processMsp = nullptr;

// NOT WIRED YET: GetSN still sees no key.
std::uint32_t ListNoKeys(char* names, std::size_t capacity, std::uint32_t* count) {
  if (capacity > 0) names[0] = '\0';
  *count = 0;
  return 0;
}

std::uint32_t OpenNoSession(const char*, KeySession** session) {
  *session = nullptr;
  return keydevice::kKeyNotOpened;
}

std::uint32_t NoIdentity(const KeySession*, KeyIdentity*) { return keydevice::kInvalidArgument; }

void CloseNoSession(KeySession*) {}

}  // namespace

void AttachKeyLayer() {
  processMsp = new (std::nothrow) keydevice::MSP(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(processMsp);
}

void DetachKeyLayer(bool processEnding) {
  keydevice::InstallProcessMsp(nullptr);
  if (processEnding) return;
  delete processMsp;
  processMsp = nullptr;
  device::ReleaseProcessDeviceApi();
}

const KeyLayer& BoundKeyLayer() {
  static constexpr KeyLayer layer{ListNoKeys, OpenNoSession, NoIdentity, CloseNoSession};
  return layer;
}

}  // namespace keyinfocom
