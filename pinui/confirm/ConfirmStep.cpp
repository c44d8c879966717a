#include "pinui/confirm/ConfirmStep.h"

#include "keydevice/apdu/KeyResults.h"
#include "pinui/rules/PinChecks.h"

namespace pinui {

ConfirmStep JudgeConfirmAnswer(bool initialise, std::uint32_t answer) {
  ConfirmStep step;
  const std::uint32_t done = initialise ? 1 : 0;
  if (answer == done) return step;  // result 0
  if (KeyWaitsForButton(answer)) {
    step.waiting = true;
    step.secondsLeft = static_cast<int>(answer & 0xFF);
    return step;
  }
  step.result = answer == 0 ? kConfirmInitialiseFailedCode : static_cast<std::int64_t>(answer);
  return step;
}

std::int64_t ConfirmCallResult(bool workerStarted, bool decided, std::int64_t verdict) {
  if (!workerStarted) return kConfirmDialogNotCreated;
  if (!decided) return static_cast<std::int64_t>(keydevice::kExchangeFailed);
  return verdict;
}

}  // namespace pinui
