// A fresh card challenge encrypted under a key: how the host proves it holds
// a PIN block, the master-file key or the key's authentication item without
// sending it. The caller holds the key lock.
#pragma once

#include <cstdint>

#include "keydevice/apdu/KeyHandle.h"
#include "keydevice/pin/SessionPinBlock.h"

namespace keydevice {

// An 8-byte card challenge as 16 hex digits: 0, GET CHALLENGE's status
// word, or kExchangeFailed for a short answer.
std::uint32_t FetchChallenge(KeyHandle* key, char (&challenge)[kPinBlockTextCapacity]);

// One 8-byte block (16 hex digits) encrypted under a single-DES or two-key
// 3DES key given in hex; false when the cipher refuses them.
bool EncryptBlock(const char* keyHex, const char* blockHex,
                  char (&output)[kPinBlockTextCapacity]);

}  // namespace keydevice
