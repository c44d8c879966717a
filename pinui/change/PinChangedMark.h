// Whether the key's user PIN has been changed from the initial PIN: a
// newer chip reports it in its PIN state, an older one keeps a mark in the
// first byte of key file 0006.
#pragma once

#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace pinui {

// Chips below this version are the older generation.
inline constexpr std::uint32_t kFirstNewerChipVersion = 64;

// True also when the key cannot answer (a key in doubt is not offered the
// set-PIN mode).
bool IsPinChanged(keydevice::KeySession* session, std::uint32_t chipVersion);

// Older chips: writes the mark. True when the key took it.
bool MarkPinChanged(keydevice::KeySession* session);

}  // namespace pinui
