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

}  // namespace pinui
