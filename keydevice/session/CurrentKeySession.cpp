#include "keydevice/session/CurrentKeySession.h"

#include <cstring>

#include "keydevice/session/KeyListing.h"

namespace keydevice {
namespace {

// One exported call at a time uses these.
KeySession* current = nullptr;
char connectedSerial[kIdentityTextSize] = {};

constexpr std::size_t kNameListCapacity = 8192;

}  // namespace

std::uint32_t OpenFirstAcceptedKey(KeySession** session) {
  *session = nullptr;
  char names[kNameListCapacity];
  std::uint32_t count = 0;
  if (ListKeys(names, sizeof names, &count) != 0 || count == 0) return 0;
  if (OpenKeySession(names, session) != 0 || *session == nullptr) {
    *session = nullptr;
    return 0;
  }
  return count;
}

std::uint32_t ConnectKey() {
  DisconnectKey();
  KeySession* session = nullptr;
  const std::uint32_t count = OpenFirstAcceptedKey(&session);
  if (count == 0) return 0;
  KeyIdentity identity;
  GetKeyIdentity(session, &identity);
  current = session;
  std::memcpy(connectedSerial, identity.serialNumber, sizeof connectedSerial);
  connectedSerial[sizeof connectedSerial - 1] = '\0';
  return count;
}

void DisconnectKey() {
  CloseKeySession(current);
  current = nullptr;
}

KeySession* CurrentKeySession() { return current; }

const char* ConnectedSerialNumber() { return connectedSerial; }

}  // namespace keydevice
