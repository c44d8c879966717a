// The simulated key's chip: card operating system, PINs, secure messaging,
// personalisation and the buttons. It answers one command at a time, as the
// bytes of a transport frame, and keeps its state between commands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "keysim/card/ButtonConfirmation.h"
#include "keysim/card/Bytes.h"
#include "keysim/card/CardCrypto.h"
#include "keysim/card/CardFile.h"
#include "keysim/card/CardIdentity.h"
#include "keysim/card/CardOptions.h"
#include "keysim/card/Clock.h"
#include "keysim/card/CommandApdu.h"

namespace keysim {

// What one exchange looked like inside the secure-messaging layer.
struct ExchangeRecord {
  bool wrapped = false;  // arrived wrapped under the session key
  bool raw = false;      // raw command: the answer carries no status word
  Bytes command;         // the command as the card processed it (unwrapped)
  Bytes response;        // data and status word before wrapping
};

struct CardResponse {
  Bytes data;
  std::uint16_t sw = 0;
};

// An answer the key gives, in place of its own, to the next commands that
// start with `command` (unwrapped): a step that fails after a confirmation,
// a key that answers with more than the host asked for.
struct ScriptedAnswer {
  Bytes command;
  CardResponse answer;
  unsigned remaining = 1;  // commands it still answers
};

class Card {
 public:
  explicit Card(const Clock& clock);
  ~Card();

  // One command as it arrives in a command frame; the result is what goes
  // back in the response frame.
  Bytes Exchange(const Bytes& wire, ExchangeRecord* record);

  // Power on after plugging in: everything volatile is forgotten, the
  // secure-messaging session key included.
  void PowerUp();
  // The buttons; false when no confirmation is waiting.
  bool Press(Button button);
  bool ConfirmationPending() const { return confirmation_.Pending(); }
  // Moves the key's own clock forward (countdown tests without waiting).
  void AdvanceClock(std::int64_t milliseconds) { clockOffsetMs_ += milliseconds; }

  // Set-up and inspection by profiles, the state file and tests.
  CardIdentity& Identity() { return identity_; }
  const CardIdentity& Identity() const { return identity_; }
  CardOptions& Options() { return options_; }
  const CardOptions& Options() const { return options_; }
  CardFile* MasterFile() { return masterFile_.get(); }
  const CardFile* MasterFile() const { return masterFile_.get(); }
  void SetMasterFile(std::unique_ptr<CardFile> masterFile);
  const Bytes& TransportValue() const { return transportValue_; }
  void SetTransportValue(Bytes value) { transportValue_ = std::move(value); }
  const crypto::RsaKeyPair* KeyPair() const { return keyPair_.get(); }
  void SetKeyPair(std::unique_ptr<crypto::RsaKeyPair> pair) { keyPair_ = std::move(pair); }
  bool HasSessionKey() const { return sessionKey_.has_value(); }
  // The PIN record with this reference in the application (or master file),
  // wherever the selection stands: for set-up and inspection.
  KeyRecord* FindPin(std::uint8_t reference);
  // True once something persistent changed; cleared by the caller.
  bool TakeDirty();
  // Queued in order; the first whose command prefix fits answers. Unplugging
  // forgets them.
  void ScriptAnswer(ScriptedAnswer answer) { scripted_.push_back(std::move(answer)); }

 private:
  // One unwrapped command: a scripted answer if one fits, else the card's.
  CardResponse Answer(const Bytes& command);
  CardResponse Process(const CommandApdu& apdu);
  // The PIN record as the commands see it: in the current directory or
  // above it.
  KeyRecord* PinInScope(std::uint8_t reference);
  std::int64_t Now() const { return clock_.NowMs() + clockOffsetMs_; }
  void ResetVolatile();
  void MarkDirty() { dirty_ = true; }

  // Secure-messaging wrapping of the exchange.
  Bytes Unwrapped(const Bytes& wire, ExchangeRecord* record);
  Bytes Wrap(const Bytes& plainResponse) const;

  // File commands.
  CardResponse Select(const CommandApdu& apdu);
  CardResponse ReadBinary(const CommandApdu& apdu);
  CardResponse UpdateBinary(const CommandApdu& apdu);
  CardResponse GetResponse(const CommandApdu& apdu, std::optional<Bytes> waiting);
  CardResponse GetFileInfo(const CommandApdu& apdu);
  CardFile* LocateEf(const CommandApdu& apdu, std::uint16_t* offset, std::uint16_t* status);
  bool ConditionMet(std::uint8_t condition) const;

  // Identity and challenge.
  CardResponse GetKeyData(const CommandApdu& apdu);
  CardResponse GetChallenge(const CommandApdu& apdu);

  // PINs and the buttons.
  CardResponse Verify(const CommandApdu& apdu, const std::optional<Bytes>& challenge);
  CardResponse ChangePin(const CommandApdu& apdu, const std::optional<Bytes>& challenge);
  CardResponse PinStatus(std::uint8_t reference);
  CardResponse PollConfirmation(ConfirmKind kind, std::uint8_t reference, bool protectedForm);
  std::uint16_t CheckPin(const ParkedOperation& operation);
  std::uint16_t ChangePinValue(const ParkedOperation& operation);
  std::uint16_t WrongPin(KeyRecord* pin);
  std::uint16_t RunParked(const ParkedOperation& operation);
  CardResponse Park(ParkedOperation operation);

  // Secure-messaging set-up.
  CardResponse SmCapability(const CommandApdu& apdu);
  CardResponse SmKeyExchange(const CommandApdu& apdu);
  CardResponse SmGenerateKeyPair(const CommandApdu& apdu);
  bool EnsureKeyPair();

  // Personalisation.
  CardResponse ExternalAuthenticate(const CommandApdu& apdu, const std::optional<Bytes>& challenge);
  CardResponse EraseDf(const CommandApdu& apdu);
  CardResponse SetTransportValue(const CommandApdu& apdu);
  CardResponse CreateFile(const CommandApdu& apdu);
  CardResponse WriteKey(const CommandApdu& apdu);
  CardResponse Confirm(const CommandApdu& apdu);
  void StartRepersonalisation();

  const Clock& clock_;
  std::int64_t clockOffsetMs_ = 0;
  CardIdentity identity_;
  CardOptions options_;
  std::unique_ptr<CardFile> masterFile_;
  Bytes transportValue_;
  std::unique_ptr<crypto::RsaKeyPair> keyPair_;
  bool dirty_ = false;

  // Volatile state.
  std::optional<Bytes> sessionKey_;
  CardFile* currentDf_ = nullptr;
  CardFile* currentEf_ = nullptr;
  std::optional<Bytes> waitingResponse_;  // for GET RESPONSE
  std::optional<Bytes> challenge_;        // valid for the next command only
  std::array<bool, 2> pinVerified_ = {false, false};
  bool masterFileAuthenticated_ = false;  // EXTERNAL AUTHENTICATE passed
  bool repersonalising_ = false;          // CONFIRM passed
  bool repersonalisationProven_ = false;  // and then the protected VERIFY of the user PIN
  ButtonConfirmation confirmation_;
  std::vector<ScriptedAnswer> scripted_;
};

}  // namespace keysim
