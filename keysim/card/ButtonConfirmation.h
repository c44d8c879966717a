// The key's OK and C buttons: an operation that needs the user's consent is
// parked with a deadline; polls see the seconds left until a button or the
// deadline decides.
#pragma once

#include <cstdint>
#include <optional>

#include "keysim/card/Bytes.h"

namespace keysim {

enum class Button { Ok, Cancel };
enum class ConfirmKind { Verify, ChangePin, Repersonalise };

// What the key will do once OK is pressed.
struct ParkedOperation {
  ConfirmKind kind = ConfirmKind::Verify;
  std::uint8_t reference = 0;
  bool protectedForm = false;
  Bytes data;
  std::optional<Bytes> challenge;
};

class ButtonConfirmation {
 public:
  enum class Outcome { Waiting, Confirmed, Cancelled, TimedOut };

  void Start(ParkedOperation operation, std::int64_t nowMs, std::uint8_t seconds);
  bool Pending() const { return pending_; }
  const ParkedOperation& Operation() const { return operation_; }

  // False when nothing waits or its time has run out.
  bool Press(Button button, std::int64_t nowMs);

  // Waiting: *secondsLeft is the whole seconds still to wait (at least 1).
  // Any other outcome ends the wait; the parked operation stays readable
  // until the next Start or Clear.
  Outcome Poll(std::int64_t nowMs, std::uint8_t* secondsLeft);
  void Clear();

 private:
  bool pending_ = false;
  ParkedOperation operation_;
  std::int64_t deadlineMs_ = 0;
  std::optional<Button> decision_;
};

}  // namespace keysim
