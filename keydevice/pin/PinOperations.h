// PIN operations on a key session. A PIN never travels in plain: it is
// replaced by its 8-byte PIN block, and in the protected form (flag 1, what
// the system's callers use) the PIN block only serves as the DES key that
// encrypts a fresh card challenge.
//
// Results: 0 when the decisive status word was 0x9000; otherwise that status
// word (0x63Cx wrong PIN, 0x6983 blocked, 0x6Cxx the key waits for its
// button), or kInvalidArgument, kExchangeFailed, kKeyLockTimeout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

// PINs of up to this many bytes.
inline constexpr std::size_t kMaxPinLength = 128;

// Take the key lock themselves (re-entrant on the thread that holds it).
std::uint32_t VerifyPin(KeySession* session, int protectedForm, int reference,
                        const unsigned char* pin, std::size_t pinLength);
std::uint32_t ChangePin(KeySession* session, int protectedForm, int reference,
                        const unsigned char* oldPin, std::size_t oldLength,
                        const unsigned char* newPin, std::size_t newLength);

// Run with the caller holding the key lock.
// The PIN status bytes into output (*length: capacity in, count out).
std::uint32_t GetPinInfo(KeySession* session, int reference, unsigned char* output,
                         std::uint32_t* length);
// Polls while the key waits for the user's button: 0x6Cxx, xx seconds left.
std::uint32_t ConfirmVerify(KeySession* session, int protectedForm, int reference);
std::uint32_t ConfirmChangePin(KeySession* session, int protectedForm, int reference);

}  // namespace keydevice
