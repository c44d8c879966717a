// VERIFY, CHANGE PIN, PIN STATUS, their polls and the OK button.
#include <openssl/crypto.h>

#include "keysim/card/Card.h"
#include "keysim/card/StatusWords.h"

namespace keysim {
namespace {

CardResponse Status(std::uint16_t sw) { return CardResponse{{}, sw}; }

constexpr std::size_t kPinDataLength = 8;
constexpr std::size_t kChangeDataLength = 16;

bool SameBytes(const std::uint8_t* a, const Bytes& b) {
  return b.size() == kPinDataLength && CRYPTO_memcmp(a, b.data(), kPinDataLength) == 0;
}

// The protected forms prove the PIN by the challenge encrypted under it.
bool EncryptUnder(const Bytes& key, const Bytes& block, Bytes* out) {
  return key.size() == kPinDataLength && crypto::DesEcb(key, block, true, out);
}

}  // namespace

std::uint16_t Card::WrongPin(KeyRecord* pin) {
  if (pin->triesLeft > 0) --pin->triesLeft;
  MarkDirty();
  return sw::TriesLeft(pin->triesLeft);
}

// Compares the VERIFY data: the PIN block itself, or the challenge
// encrypted under it. The key does not care which form of PIN block the
// host used: it compares against the value that was installed.
std::uint16_t Card::CheckPin(const ParkedOperation& operation) {
  KeyRecord* pin = PinInScope(operation.reference);
  if (pin == nullptr) return sw::kDataNotFound;
  if (pin->triesLeft == 0) return sw::kPinBlocked;
  bool match = false;
  if (operation.protectedForm) {
    if (!operation.challenge || operation.challenge->size() != kPinDataLength) return sw::kNoChallenge;
    Bytes expected;
    match = EncryptUnder(pin->value, *operation.challenge, &expected) &&
            SameBytes(operation.data.data(), expected);
    Wipe(&expected);
  } else {
    match = SameBytes(operation.data.data(), pin->value);
  }
  if (!match) {
    pinVerified_[operation.reference] = false;
    return WrongPin(pin);
  }
  if (pin->triesLeft != options_.pinTryLimit) MarkDirty();
  pin->triesLeft = options_.pinTryLimit;
  pinVerified_[operation.reference] = true;
  // After CONFIRM, the protected VERIFY of the user PIN (the host proves it
  // holds item 3B) opens the files for re-personalisation.
  if (repersonalising_ && operation.reference == 0 && operation.protectedForm) repersonalisationProven_ = true;
  return sw::kSuccess;
}

// Plain: old block then new block. Protected: the challenge and the new
// block, each encrypted under the old block.
std::uint16_t Card::ChangePinValue(const ParkedOperation& operation) {
  KeyRecord* pin = PinInScope(operation.reference);
  if (pin == nullptr) return sw::kDataNotFound;
  if (pin->triesLeft == 0) return sw::kPinBlocked;
  const std::uint8_t* proof = operation.data.data();
  Bytes newBlock(operation.data.begin() + kPinDataLength, operation.data.end());
  bool match = false;
  if (operation.protectedForm) {
    if (!operation.challenge || operation.challenge->size() != kPinDataLength) return sw::kNoChallenge;
    Bytes expected;
    match = EncryptUnder(pin->value, *operation.challenge, &expected) && SameBytes(proof, expected);
    Wipe(&expected);
    if (match) {
      Bytes decrypted;
      match = crypto::DesEcb(pin->value, newBlock, false, &decrypted);
      Wipe(&newBlock);
      newBlock = std::move(decrypted);
    }
  } else {
    match = SameBytes(proof, pin->value);
  }
  if (!match) {
    Wipe(&newBlock);
    pinVerified_[operation.reference] = false;
    return WrongPin(pin);
  }
  Wipe(&pin->value);
  pin->value = std::move(newBlock);
  pin->triesLeft = options_.pinTryLimit;
  pin->changed = true;
  pinVerified_[operation.reference] = true;
  MarkDirty();
  return sw::kSuccess;
}

std::uint16_t Card::RunParked(const ParkedOperation& operation) {
  switch (operation.kind) {
    case ConfirmKind::Verify: return CheckPin(operation);
    case ConfirmKind::ChangePin: return ChangePinValue(operation);
    case ConfirmKind::Repersonalise:
      StartRepersonalisation();
      return sw::kSuccess;
  }
  return sw::kCommandNotAllowed;
}

CardResponse Card::Park(ParkedOperation operation) {
  confirmation_.Start(std::move(operation), Now(), options_.confirmSeconds);
  return Status(sw::SecondsLeft(options_.confirmSeconds));
}

// 0x6Cxx while the key waits, then once: the parked operation's own result
// after OK, 0x6985 after C, 0x9302 after the time-out. Only a poll of the
// same form (plain or protected) as the waiting command polls it.
CardResponse Card::PollConfirmation(ConfirmKind kind, std::uint8_t reference, bool protectedForm) {
  if (!confirmation_.Pending() || confirmation_.Operation().kind != kind ||
      confirmation_.Operation().reference != reference ||
      confirmation_.Operation().protectedForm != protectedForm)
    return Status(sw::kCommandNotAllowed);
  std::uint8_t seconds = 0;
  std::uint16_t result = sw::kCommandNotAllowed;
  switch (confirmation_.Poll(Now(), &seconds)) {
    case ButtonConfirmation::Outcome::Waiting: return Status(sw::SecondsLeft(seconds));
    case ButtonConfirmation::Outcome::Confirmed: result = RunParked(confirmation_.Operation()); break;
    case ButtonConfirmation::Outcome::Cancelled: result = sw::kConditionsNotSatisfied; break;
    case ButtonConfirmation::Outcome::TimedOut: result = sw::kConfirmationTimedOut; break;
  }
  confirmation_.Clear();
  return Status(result);
}

// 00 20 00 ref Lc data: verify; 00 20 00 ref 00: PIN status; 00 20 01 ref
// 00: poll. CLA 04: the data is the challenge encrypted under the PIN block.
CardResponse Card::Verify(const CommandApdu& apdu, const std::optional<Bytes>& challenge) {
  if (apdu.p2 > 1) return Status(sw::kDataNotFound);
  if (apdu.p1 == 0x01) {
    if (!apdu.hasP3 || apdu.p3 != 0) return Status(sw::kWrongLength);
    return PollConfirmation(ConfirmKind::Verify, apdu.p2, (apdu.cla & 0x04) != 0);
  }
  if (apdu.p1 != 0x00) return Status(sw::kIncorrectP1P2);
  if (apdu.data.empty()) {
    if (!apdu.hasP3 || apdu.p3 != 0) return Status(sw::kWrongLength);
    return PinStatus(apdu.p2);
  }
  if (apdu.data.size() != kPinDataLength) return Status(sw::kWrongLength);
  KeyRecord* pin = PinInScope(apdu.p2);
  if (pin == nullptr) return Status(sw::kDataNotFound);
  if (pin->triesLeft == 0) return Status(sw::kPinBlocked);

  ParkedOperation operation{ConfirmKind::Verify, apdu.p2, (apdu.cla & 0x04) != 0, apdu.data, challenge};
  // Only the user PIN asks for the button, and not once a re-personalisation
  // has been confirmed.
  if (options_.confirmVerify && apdu.p2 == 0 && !repersonalising_) return Park(std::move(operation));
  std::uint16_t result = CheckPin(operation);
  Wipe(&operation.data);
  if (options_.verifyViaGetResponse) {
    waitingResponse_ = Bytes{static_cast<std::uint8_t>(result >> 8), static_cast<std::uint8_t>(result & 0xFF)};
    return Status(sw::BytesWaiting(2));
  }
  return Status(result);
}

// Newer chips: two bytes through GET RESPONSE, byte 0 the try limit (high
// nibble) and tries left (low nibble), byte 1 bit 7 "PIN changed" and bit 0
// "verified now". Older chips answer as to a VERIFY without data.
CardResponse Card::PinStatus(std::uint8_t reference) {
  KeyRecord* pin = PinInScope(reference);
  if (pin == nullptr) return Status(sw::kDataNotFound);
  if (identity_.OlderChip()) {
    if (pin->triesLeft == 0) return Status(sw::kPinBlocked);
    if (pinVerified_[reference]) return Status(sw::kSuccess);
    return Status(sw::TriesLeft(pin->triesLeft));
  }
  std::uint8_t flags = static_cast<std::uint8_t>((pin->changed ? 0x80 : 0x00) | (pinVerified_[reference] ? 0x01 : 0x00));
  waitingResponse_ = Bytes{static_cast<std::uint8_t>((options_.pinTryLimit & 0x0F) << 4 | (pin->triesLeft & 0x0F)), flags};
  return Status(sw::BytesWaiting(2));
}

// 80 5E 01 ref 10 data: change; 80 5E 01 ref 00: poll.
CardResponse Card::ChangePin(const CommandApdu& apdu, const std::optional<Bytes>& challenge) {
  if (apdu.p1 != 0x01) return Status(sw::kIncorrectP1P2);
  if (apdu.p2 > 1) return Status(sw::kDataNotFound);
  if (apdu.data.empty()) {
    if (!apdu.hasP3 || apdu.p3 != 0) return Status(sw::kWrongLength);
    return PollConfirmation(ConfirmKind::ChangePin, apdu.p2, (apdu.cla & 0x04) != 0);
  }
  if (apdu.data.size() != kChangeDataLength) return Status(sw::kWrongLength);
  KeyRecord* pin = PinInScope(apdu.p2);
  if (pin == nullptr) return Status(sw::kDataNotFound);
  if (pin->triesLeft == 0) return Status(sw::kPinBlocked);

  ParkedOperation operation{ConfirmKind::ChangePin, apdu.p2, (apdu.cla & 0x04) != 0, apdu.data, challenge};
  if (options_.confirmChangePin && apdu.p2 == 0) return Park(std::move(operation));
  std::uint16_t result = ChangePinValue(operation);
  Wipe(&operation.data);
  return Status(result);
}

// Re-personalisation: the second PIN must be verified; the key may then
// wait for OK. Polls repeat the same command.
CardResponse Card::Confirm(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!apdu.hasP3 || apdu.p3 != 0) return Status(sw::kWrongLength);
  if (confirmation_.Pending() && confirmation_.Operation().kind == ConfirmKind::Repersonalise)
    return PollConfirmation(ConfirmKind::Repersonalise, 1, false);
  if (repersonalising_) return Status(sw::kSuccess);
  if (!pinVerified_[1]) return Status(sw::kSecurityNotSatisfied);
  if (options_.confirmRepersonalise) return Park(ParkedOperation{ConfirmKind::Repersonalise, 1, false, {}, {}});
  StartRepersonalisation();
  return Status(sw::kSuccess);
}

// A user PIN verified before CONFIRM does not open the files: the proof
// with item 3B must follow it.
void Card::StartRepersonalisation() {
  repersonalising_ = true;
  repersonalisationProven_ = false;
  pinVerified_[0] = false;
}

}  // namespace keysim
