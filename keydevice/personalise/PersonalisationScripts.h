// Key initialisation's two scripts: fixed sequences of commands on the key
// session, each step answered 0x9000 unless said otherwise; the first step
// that fails ends its script and is named in the export log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice::personalise {

// Older chips: erases the card's file system and builds it again with the
// application's keys, PINs and files, the token information block under
// `tokenLabel` (null: the default label), and changes the user PIN from
// the default PIN to `newPin`. Holds the key lock throughout (the script
// goes on when the lock is not obtained in time). 1 success, 0 failure; a
// failure after ERASE DF leaves the key partly personalised.
std::uint32_t FullPersonalise(KeySession* session, const unsigned char* newPin,
                              std::size_t newPinLength, const char* tokenLabel);

// Newer chips, after the second PIN was verified: CONFIRM, then the data
// files recreated and written. `lockHeld`: the caller holds the key lock
// (the on-key confirmation's worker). 1 success; 0 a step after CONFIRM
// failed; otherwise CONFIRM's status word (0x6Cxx while the key waits for
// its button, 0x6985 cancelled, 0x9302 timed out), or kExchangeFailed.
std::uint32_t Repersonalise(KeySession* session, bool lockHeld);

// The status word of a key that waits for its button, xx seconds left.
constexpr bool WaitsForButton(std::uint32_t result) { return (result & 0xFFFFFF00u) == 0x6C00; }

}  // namespace keydevice::personalise
