// What the confirmation worker does with one answer of the key: wait on
// with the key's countdown, or end the dialog with a result.
#pragma once

#include <cstdint>

namespace pinui {

// Kind 1: the key confirmed but the re-personalisation failed afterwards.
inline constexpr std::int64_t kConfirmInitialiseFailedCode = 121;

struct ConfirmStep {
  bool waiting = false;     // the key still waits for a button
  int secondsLeft = 0;      // while waiting: the key's own count
  std::int64_t result = 0;  // otherwise: the dialog's result
};

// initialise: the answer is the re-personalisation step's (1 done, 0 a
// later step failed); otherwise a confirm poll's (0 done).
ConfirmStep JudgeConfirmAnswer(bool initialise, std::uint32_t answer);

// The dialog's result when no worker ever ran (no dialog, an invalid owner).
inline constexpr std::int64_t kConfirmDialogNotCreated = -1;

// How long the caller waits for the worker once the dialog's loop has ended
// (normally at once: the worker ended it). After a quit message or a window
// destroyed from outside the key still decides: the longest count its
// answer can carry (0xFF seconds), the poll that sees its final answer a
// second later, the worker's one-second pause, and a second for that last
// exchange.
inline constexpr std::uint32_t kConfirmVerdictWaitMs = (0xFF + 3) * 1000;

// The caller's result: the worker's verdict is the only answer, because the
// modal loop returns 0 also when it ends without one. No worker: the
// dialog could not be created. A worker that gave none: the exchange
// with the key failed, so no caller reads it as done.
std::int64_t ConfirmCallResult(bool workerStarted, bool decided, std::int64_t verdict);

}  // namespace pinui
