// A key session: an open key plus the key's identity, read once at opening.
// Sessions are opened on keys whose issuer label the process accepts
// (allowedLabels), under the cross-process key lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/apdu/KeyHandle.h"

namespace keydevice {

inline constexpr std::size_t kIdentityTextSize = 64;

// The copy of the identity handed to callers: five NUL-terminated texts,
// then the chip generation and the model character.
struct KeyIdentity {
  char chipSerialHex[kIdentityTextSize];  // tag 03 of key-data item 0, as hex
  char serialNumber[kIdentityTextSize];   // tag 05 from byte 6, as text
  char chipDataHex[kIdentityTextSize];    // key-data item 1, as hex
  char tokenLabel[kIdentityTextSize];     // the first 32 bytes of file 0003
  char issuerLabel[kIdentityTextSize];    // the label in file 0001
  std::uint32_t chipVersion;              // below 64: the older chip
  std::uint32_t modelCode;                // model character "0"-"9"
};

struct KeySession {
  KeyHandle* key = nullptr;
  // The key name without its transport suffix: the device path.
  char deviceName[kDevicePathCapacity] = {};
  KeyIdentity identity = {};
};

// Error results of the session layer, beside card status words:
// kInvalidArgument, kExchangeFailed (malformed key-data item), kKeyLockTimeout
// and kKeyNotOpened (KeyResults.h).

// Opens the named key (a name of EnumKey) under the key lock: negotiates
// secure messaging, selects the application, reads the identity and the
// labels. 0 and a session, or an error and a null session.
std::uint32_t OpenKeySession(const char* name, KeySession** session);

// Reads chipSerialHex, serialNumber, chipDataHex, chipVersion and modelCode
// from the key; items it cannot read stay empty or zero. The caller holds
// the key lock.
std::uint32_t ReadKeyIdentity(KeySession* session);

std::uint32_t GetKeyIdentity(const KeySession* session, KeyIdentity* identity);

// Closes the key and frees the session; null is ignored.
void CloseKeySession(KeySession* session);

// MSP::XSendAPDU on the session's key; kInvalidArgument for a null argument.
std::int32_t SendApdu(KeySession* session, const char* command, char* reply, std::uint32_t* sw);

}  // namespace keydevice
