// The on-key confirmation: while a key waits for the user to press OK on
// it, dialog 502 shows its countdown and a worker polls the key, holding
// the key lock for the whole wait.
#pragma once

#include <windows.h>

#include <cstdint>

#include "keydevice/session/KeySession.h"
#include "pinui/confirm/ConfirmStep.h"

namespace pinui {

enum class ConfirmKind : std::uint8_t {
  kInitialise = 1,  // polls the re-personalisation step
  kChangePin = 2,
  kVerifyPin = 3,
};

// Key initialisation's step for kind 1, called with the lock already held:
// 1 the key confirmed and the re-personalisation completed, 0 a later step
// failed, otherwise the key's status word (0x6Cxx while it still waits).
using RepersonaliseStep = std::uint32_t (*)(keydevice::KeySession* session, bool lockHeld);

// Allocated by the caller before the dialog opens, released after it has
// returned; the worker copies what it needs when it starts, and the dialog
// returns only once the worker has let go of the session.
struct KeyConfirmRequest {
  HWND window = nullptr;  // the dialog, set when it initialises
  keydevice::KeySession* session = nullptr;
  ConfirmKind kind = ConfirmKind::kVerifyPin;
  std::int32_t modelCode = 0;   // the key's model character; '8' has its own picture
  std::int32_t setPinFlag = 0;  // kind 2: the change is the first setting of the PIN
  RepersonaliseStep repersonalise = nullptr;  // kind 1 only
};

// Kind 1: the key confirmed but the re-personalisation failed afterwards.
inline constexpr INT_PTR kConfirmInitialiseFailed = kConfirmInitialiseFailedCode;

// Dialog 502, modal; the result is the worker's verdict, read as its low 32
// bits when it is not -1: 0 the key completed the operation, 0x6985 C
// pressed on the key, 0x9302 the key's time ran out,
// kConfirmInitialiseFailed, another status word or error passed on. -1: the
// dialog cannot be created (an invalid owner included), no worker ran.
// 0x8000000F (exchange failed): the dialog's loop ended without the worker
// (a quit message, the window destroyed from outside) and the key gave no
// final answer within kConfirmVerdictWaitMs. Returns only once the worker
// no longer uses the session.
INT_PTR ShowKeyConfirmDialog(HWND owner, KeyConfirmRequest* request);

}  // namespace pinui
