// PINs in the key's secret cache, through the session's device path. The
// system keeps the user PIN in slot 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

inline constexpr int kUserPinCacheSlot = 1;

// 1 written, 0 not, kInvalidArgument for a null argument.
std::uint32_t PinCacheWrite(KeySession* session, int slot, const unsigned char* pin,
                            std::size_t length);
// 1 read (*length: capacity in, PIN length out), 0 not (then *length may
// give the stored count), kInvalidArgument for a null session or length.
std::uint32_t PinCacheRead(KeySession* session, int slot, unsigned char* output,
                           std::size_t* length);
// By session, or with a null session by device path. 1 cleared, 0 not,
// kInvalidArgument when neither is given.
std::uint32_t PinCacheClear(KeySession* session, const char* devicePath, int slot);

}  // namespace keydevice
