// Kind 1 of the on-key confirmation: dialog 502 while a newer chip waits
// for OK before its re-personalisation; the dialog's worker polls
// Repersonalise with the key lock held.
#pragma once

#include <cstdint>

#include "keydevice/session/KeySession.h"

// The dialog's result: 0 the key confirmed and the re-personalisation
// completed; 121 it failed afterwards; 0x6985 C on the key; 0x9302 the
// key's time ran out; another status word or error passed on; -1 the
// dialog cannot be created (with an owner, then without); 0x8000000F the
// dialog's loop ended early and the key gave no final answer in time.
std::intptr_t ConfirmRepersonalisationOnKey(keydevice::KeySession* session,
                                            std::uint32_t modelCode);
