#include "keysim/card/Card.h"

#include <algorithm>

#include "keysim/card/KeyValues.h"
#include "keysim/card/StatusWords.h"

namespace keysim {
namespace {

CardResponse Status(std::uint16_t sw) { return CardResponse{{}, sw}; }

Bytes WithStatus(const CardResponse& response) {
  Bytes out(response.data);
  AppendU16(&out, response.sw);
  return out;
}

Bytes AnswerToReset() {
  return Bytes(std::begin(values::kAnswerToReset), std::end(values::kAnswerToReset));
}

bool KnownClass(std::uint8_t cla) { return cla == 0x00 || cla == 0x04 || cla == 0x80 || cla == 0x84; }

}  // namespace

Card::Card(const Clock& clock) : clock_(clock) {}
Card::~Card() {
  if (sessionKey_) Wipe(&*sessionKey_);
}

void Card::SetMasterFile(std::unique_ptr<CardFile> masterFile) {
  masterFile_ = std::move(masterFile);
  ResetVolatile();
}

bool Card::TakeDirty() {
  bool was = dirty_;
  dirty_ = false;
  return was;
}

void Card::ResetVolatile() {
  currentDf_ = masterFile_.get();
  currentEf_ = nullptr;
  waitingResponse_.reset();
  if (challenge_) Wipe(&*challenge_);
  challenge_.reset();
  pinVerified_ = {false, false};
  masterFileAuthenticated_ = false;
  repersonalising_ = false;
  repersonalisationProven_ = false;
  confirmation_.Clear();
}

void Card::PowerUp() {
  ResetVolatile();
  scripted_.clear();
  if (sessionKey_) Wipe(&*sessionKey_);
  sessionKey_.reset();
}

bool Card::Press(Button button) { return confirmation_.Press(button, Now()); }

KeyRecord* Card::PinInScope(std::uint8_t reference) {
  for (CardFile* df = currentDf_; df != nullptr; df = df->parent) {
    CardFile* keyFile = df->KeyFile();
    if (keyFile == nullptr) continue;
    if (KeyRecord* pin = keyFile->FindKey(kKeyTypePin, reference)) return pin;
  }
  // The PINs live in the application's key file: out of it (no application
  // selected) the commands do not find them.
  return nullptr;
}

KeyRecord* Card::FindPin(std::uint8_t reference) {
  if (KeyRecord* pin = PinInScope(reference)) return pin;
  CardFile* app = masterFile_ ? masterFile_->Child(kApplicationId) : nullptr;
  CardFile* keyFile = app ? app->KeyFile() : nullptr;
  return keyFile ? keyFile->FindKey(kKeyTypePin, reference) : nullptr;
}

Bytes Card::Exchange(const Bytes& wire, ExchangeRecord* record) {
  ExchangeRecord local;
  ExchangeRecord& rec = record ? *record : local;
  rec = ExchangeRecord{};

  // No plain command has class 0x01: a frame that starts with it is wrapped
  // under the session key, and one that is cut short or not in whole 3DES
  // blocks does not unwrap (0x6988). Read as a plain APDU it would get
  // 0x6E00, the answer that confirms a live session key.
  if (wire.size() >= 2 && wire[0] == 0x01) return Unwrapped(wire, &rec);

  rec.command = wire;
  if (IsRawCommand(wire)) {
    ResetVolatile();
    rec.raw = true;
    rec.response = AnswerToReset();
    return rec.response;
  }
  rec.response = WithStatus(Answer(wire));
  return rec.response;
}

// Wrapped command: 2-byte length, command, padding, under 3DES-ECB with the
// session key. A command that does not unwrap gets a bare 0x6988, so a host
// holding a stale session key sees something other than the 0x6E00 that
// confirms a live one.
Bytes Card::Unwrapped(const Bytes& wire, ExchangeRecord* record) {
  record->wrapped = true;
  Bytes bare;
  AppendU16(&bare, sw::kSmDataIncorrect);
  if (!sessionKey_) {
    record->response = bare;
    return bare;
  }
  Bytes plain;
  Bytes cipher(wire.begin() + 1, wire.end());
  if (cipher.empty() || cipher.size() % 8 != 0 || !crypto::DesEcb(*sessionKey_, cipher, false, &plain)) {
    record->response = bare;
    return bare;
  }
  std::size_t length = ReadU16(plain.data());
  bool wellFormed = length >= 4 && length + 2 <= plain.size();
  if (wellFormed) {
    // What follows the command must be exactly the padding DesCipher adds.
    Bytes expected = crypto::PadToBlock(Bytes(plain.begin(), plain.begin() + 2 + length));
    wellFormed = expected == plain;
  }
  if (!wellFormed) {
    Wipe(&plain);
    record->response = bare;
    return bare;
  }
  Bytes command(plain.begin() + 2, plain.begin() + 2 + length);
  Wipe(&plain);
  record->command = command;

  Bytes response;
  if (IsRawCommand(command)) {
    ResetVolatile();
    record->raw = true;
    response = AnswerToReset();
  } else if (command == Bytes{0x00, 0x84, 0x00, 0x00}) {
    // The host's probe for a cached session key: a bare GET CHALLENGE that
    // only a live session unwraps.
    challenge_.reset();
    waitingResponse_.reset();
    AppendU16(&response, sw::kClaNotSupported);
  } else {
    response = WithStatus(Answer(command));
  }
  record->response = response;
  return Wrap(response);
}

// One leading byte, then the 3DES ciphertext of length, response, padding.
Bytes Card::Wrap(const Bytes& plainResponse) const {
  Bytes plain;
  AppendU16(&plain, static_cast<std::uint16_t>(plainResponse.size()));
  plain.insert(plain.end(), plainResponse.begin(), plainResponse.end());
  Bytes cipher;
  crypto::DesEcb(*sessionKey_, crypto::PadToBlock(plain), true, &cipher);
  Bytes out{0x01};
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

CardResponse Card::Answer(const Bytes& command) {
  for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
    if (command.size() < it->command.size() || !std::equal(it->command.begin(), it->command.end(), command.begin()))
      continue;
    CardResponse answer = it->answer;
    if (--it->remaining == 0) scripted_.erase(it);
    // What the command would have left for the next one is gone.
    waitingResponse_.reset();
    challenge_.reset();
    return answer;
  }
  CommandApdu apdu;
  return ParseCommandApdu(command, &apdu) == ParseResult::Ok ? Process(apdu) : Status(sw::kWrongLength);
}

CardResponse Card::Process(const CommandApdu& apdu) {
  // GET RESPONSE data and a card challenge live for the next command only.
  std::optional<Bytes> waiting = std::move(waitingResponse_);
  waitingResponse_.reset();
  std::optional<Bytes> challenge = std::move(challenge_);
  challenge_.reset();

  if (!KnownClass(apdu.cla)) return Status(sw::kClaNotSupported);
  const bool proprietary = (apdu.cla & 0x80) != 0;
  CardResponse response = Status(sw::kInsNotSupported);
  bool classFits = true;
  switch (apdu.ins) {
    case 0xA4: classFits = apdu.cla == 0x00; if (classFits) response = Select(apdu); break;
    case 0xB0: classFits = apdu.cla == 0x00; if (classFits) response = ReadBinary(apdu); break;
    case 0xD6: classFits = apdu.cla == 0x00; if (classFits) response = UpdateBinary(apdu); break;
    case 0xC0: classFits = apdu.cla == 0x00; if (classFits) response = GetResponse(apdu, std::move(waiting)); break;
    case 0x84: classFits = apdu.cla == 0x00; if (classFits) response = GetChallenge(apdu); break;
    case 0x82: classFits = apdu.cla == 0x00; if (classFits) response = ExternalAuthenticate(apdu, challenge); break;
    case 0x20: classFits = !proprietary; if (classFits) response = Verify(apdu, challenge); break;
    case 0x5E: classFits = proprietary; if (classFits) response = ChangePin(apdu, challenge); break;
    case 0x32: classFits = apdu.cla == 0x80; if (classFits) response = GetKeyData(apdu); break;
    case 0x34: classFits = apdu.cla == 0x80; if (classFits) response = GetFileInfo(apdu); break;
    case 0xF2: classFits = apdu.cla == 0x80; if (classFits) response = SmCapability(apdu); break;
    case 0xF4: classFits = apdu.cla == 0x80; if (classFits) response = SmKeyExchange(apdu); break;
    case 0xF6: classFits = apdu.cla == 0x80; if (classFits) response = SmGenerateKeyPair(apdu); break;
    case 0x0E: classFits = apdu.cla == 0x80; if (classFits) response = EraseDf(apdu); break;
    case 0x2A: classFits = apdu.cla == 0x80; if (classFits) response = SetTransportValue(apdu); break;
    case 0xE0: classFits = apdu.cla == 0x80; if (classFits) response = CreateFile(apdu); break;
    case 0xD4: classFits = apdu.cla == 0x80; if (classFits) response = WriteKey(apdu); break;
    case 0xEE: classFits = apdu.cla == 0x80; if (classFits) response = Confirm(apdu); break;
    default: break;
  }
  if (challenge) Wipe(&*challenge);
  if (!classFits) return Status(sw::kClaNotSupported);
  return response;
}

}  // namespace keysim
