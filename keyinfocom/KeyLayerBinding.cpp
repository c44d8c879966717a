/*
 * Binds GetSN's KeyLayer table to this process's keydevice session calls. Attach builds one MSP
 * over the process device API and installs it for key sessions. Detach uninstalls it and, unless
 * the process is ending, also destroys it and releases the device API. Each table slot converts
 * between GetSN's opaque KeySession and keydevice's own session type and result codes.
 */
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

// GetSN's KeySession is only ever the keydevice session pointer, reinterpret-cast back and forth,
// with no data of its own.
keydevice::KeySession* FromGetSn(KeySession* session) { return reinterpret_cast<keydevice::KeySession*>(session); }
const keydevice::KeySession* FromGetSn(const KeySession* session) {
  return reinterpret_cast<const keydevice::KeySession*>(session);
}

template <std::size_t N, std::size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  // Because the target is at least as large as the source, the at most M-1 copied bytes plus the
  // terminator always fit.
  static_assert(N >= M);
  // Scanning stops at M-1 bytes, so a source with no terminator still ends inside its array.
  const std::size_t length = strnlen(from, M - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

std::uint32_t ListKeys(char* names, std::size_t capacity, std::uint32_t* count) {
  return keydevice::ListKeys(names, capacity, count);
}

std::uint32_t OpenKeySession(const char* name, KeySession** session) {
  // A null out-pointer is refused before keydevice is called, so no session can be opened and then
  // lost.
  if (!session) return keydevice::kInvalidArgument;
  keydevice::KeySession* opened = nullptr;
  const std::uint32_t result = keydevice::OpenKeySession(name, &opened);
  *session = reinterpret_cast<KeySession*>(opened);
  return result;
}

std::uint32_t GetKeyIdentity(const KeySession* session, KeyIdentity* identity) {
  if (!identity) return keydevice::kInvalidArgument;
  keydevice::KeyIdentity read{};
  const std::uint32_t result = keydevice::GetKeyIdentity(FromGetSn(session), &read);
  if (result != 0) return result;
  *identity = KeyIdentity{};
  CopyText(identity->chipSerialHex, read.chipSerialHex);
  CopyText(identity->serialNumber, read.serialNumber);
  CopyText(identity->chipDataHex, read.chipDataHex);
  CopyText(identity->tokenLabel, read.tokenLabel);
  CopyText(identity->issuerLabel, read.issuerLabel);
  identity->chipVersion = read.chipVersion;
  identity->modelCode = read.modelCode;
  return 0;
}

void CloseKeySession(KeySession* session) { keydevice::CloseKeySession(FromGetSn(session)); }

}  // namespace

void AttachKeyLayer() {
  processMsp = new (std::nothrow) keydevice::MSP(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(processMsp);
}

void DetachKeyLayer(bool processEnding) {
  // The MSP is uninstalled before it is deleted, so no new session can pick up a destroyed MSP.
  keydevice::InstallProcessMsp(nullptr);
  // At process end the MSP and the device API are left to the system, as the header explains.
  if (processEnding) return;
  delete processMsp;
  processMsp = nullptr;
  device::ReleaseProcessDeviceApi();
}

const KeyLayer& BoundKeyLayer() {
  // A constant table built at compile time, so it needs no initialization while the module loads.
  static constexpr KeyLayer layer{ListKeys, OpenKeySession, GetKeyIdentity, CloseKeySession};
  return layer;
}

}  // namespace keyinfocom
