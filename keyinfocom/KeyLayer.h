// The key-layer calls that GetSN makes, as one table of function pointers:
// the COM server binds it to the device-access layer, unit tests to a fake.
// Shapes follow the key-session interfaces (ListKeys, OpenKeySession,
// GetKeyIdentity, CloseKeySession), so each slot is a thin adapter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyinfocom {

// The key layer's session, never looked into here.
struct KeySession;

inline constexpr std::size_t kIdentityTextSize = 64;

// Same layout as the key layer's KeyIdentity: five NUL-terminated texts of
// 64 bytes, then the chip generation and the model character.
struct KeyIdentity {
  char chipSerialHex[kIdentityTextSize];
  char serialNumber[kIdentityTextSize];
  char chipDataHex[kIdentityTextSize];
  char tokenLabel[kIdentityTextSize];
  char issuerLabel[kIdentityTextSize];
  std::uint32_t chipVersion;
  std::uint32_t modelCode;
};

struct KeyLayer {
  // Names of the connected keys whose issuer label allowedLabels accepts,
  // each NUL-terminated, one after another, within capacity bytes; their
  // number in count. 0 on success.
  std::uint32_t (*listKeys)(char* names, std::size_t capacity, std::uint32_t* count);

  // Opens the named key under the key lock and reads its identity. 0 and a
  // session, or an error and a null session.
  std::uint32_t (*openKeySession)(const char* name, KeySession** session);

  // 0, or 0x8000000E for a null argument.
  std::uint32_t (*getKeyIdentity)(const KeySession* session, KeyIdentity* identity);

  // Closes the key and frees the session; null is allowed.
  void (*closeKeySession)(KeySession* session);
};

}  // namespace keyinfocom
