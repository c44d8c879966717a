// Secure-messaging forms built with OpenSSL, independent of the key layer's
// own DES: what a key would receive and send.
#pragma once

#include <string>

#include "tests/keydevice_apdu/ScriptedTransport.h"

namespace apdu_test {

// Two-key triple DES, ECB, no padding (data a multiple of 8 bytes).
Bytes TdesEcb(bool encrypt, const Bytes& key, const Bytes& data);

// 0x80 and zeros up to a multiple of 8; nothing when already one.
Bytes PadTo8(Bytes data);

// The key's view of a wrapped command: the plain command it carries, or
// empty when the frame is not "01" and a whole number of blocks whose count
// fits.
Bytes UnwrapCommandAsKey(const Bytes& key, const Bytes& wrapped);

// The key's protected answer to `data` + status word: one leading byte,
// then the ciphertext of (count, data, sw, padding).
Bytes WrapResponseAsKey(const Bytes& key, const Bytes& dataAndSw, std::uint8_t leading = 0x01);

}  // namespace apdu_test
