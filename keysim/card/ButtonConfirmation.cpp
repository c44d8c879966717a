#include "keysim/card/ButtonConfirmation.h"

namespace keysim {

void ButtonConfirmation::Start(ParkedOperation operation, std::int64_t nowMs, std::uint8_t seconds) {
  Clear();
  pending_ = true;
  operation_ = std::move(operation);
  deadlineMs_ = nowMs + static_cast<std::int64_t>(seconds) * 1000;
}

bool ButtonConfirmation::Press(Button button, std::int64_t nowMs) {
  if (!pending_ || decision_ || nowMs >= deadlineMs_) return false;
  decision_ = button;
  return true;
}

ButtonConfirmation::Outcome ButtonConfirmation::Poll(std::int64_t nowMs, std::uint8_t* secondsLeft) {
  if (decision_) {
    pending_ = false;
    return *decision_ == Button::Ok ? Outcome::Confirmed : Outcome::Cancelled;
  }
  if (nowMs >= deadlineMs_) {
    pending_ = false;
    return Outcome::TimedOut;
  }
  std::int64_t left = (deadlineMs_ - nowMs + 999) / 1000;
  *secondsLeft = static_cast<std::uint8_t>(left > 255 ? 255 : left);
  return Outcome::Waiting;
}

void ButtonConfirmation::Clear() {
  pending_ = false;
  decision_.reset();
  Wipe(&operation_.data);
  operation_ = ParkedOperation{};
}

}  // namespace keysim
