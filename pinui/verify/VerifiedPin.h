// The verify dialog's PIN field shadow. It outlives the dialog: after a
// verification it holds the PIN, masked, until the caller takes it.
#pragma once

#include "pinui/masking/PinEntry.h"

namespace pinui {

// The process's verify-PIN entry (one field, 3007).
PinEntry* VerifyPinEntry();

// Copies the verified PIN's bytes, without a terminator, to the start of
// buffer (the caller passes 64 zeroed bytes), then wipes the shadow and its
// mask. An empty shadow copies nothing. Returns 1.
int TakeVerifiedPin(unsigned char* buffer);

}  // namespace pinui
