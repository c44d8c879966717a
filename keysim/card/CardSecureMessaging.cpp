// The secure-messaging set-up: capability, key-exchange probe, the key's
// RSA-1024 pair and the session key it receives under that pair.
#include "keysim/card/Card.h"
#include "keysim/card/StatusWords.h"

namespace keysim {
namespace {

CardResponse Status(std::uint16_t sw) { return CardResponse{{}, sw}; }

// "...00": P3 present, zero, and no data.
bool NoDataNoLe(const CommandApdu& apdu) { return apdu.hasP3 && apdu.p3 == 0 && apdu.data.empty(); }

constexpr int kKeyPairBits = 1024;
constexpr std::size_t kSessionKeyLength = 16;
constexpr std::uint8_t kPublicKeyAnswerLength = 0x87;

}  // namespace

bool Card::EnsureKeyPair() {
  if (keyPair_) return true;
  if (options_.keyPair != KeyPairState::Present) return false;
  keyPair_ = crypto::RsaKeyPair::Generate(kKeyPairBits);
  MarkDirty();
  return keyPair_ != nullptr;
}

// 80 F2 03 00 01: one byte, low nibble 1 when the key wants secure messaging.
CardResponse Card::SmCapability(const CommandApdu& apdu) {
  if (options_.sm == SmSupport::None) return Status(sw::kInsNotSupported);
  if (apdu.p1 != 0x03 || apdu.p2 != 0x00) return Status(sw::kIncorrectP1P2);
  if (!apdu.hasP3 || !apdu.data.empty()) return Status(sw::kWrongLength);
  if (apdu.p3 != 1) return Status(sw::WrongLe(1));
  return CardResponse{Bytes{static_cast<std::uint8_t>(options_.sm == SmSupport::Full ? 0x01 : 0x00)}, sw::kSuccess};
}

// 80 F4 02 00 00: probe. 80 F4 00 00 87: public key as 81 80 modulus 82 03
// exponent. 80 F4 01 00 80 block: the session key under the public key.
CardResponse Card::SmKeyExchange(const CommandApdu& apdu) {
  if (options_.sm == SmSupport::None) return Status(sw::kInsNotSupported);
  if (apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  switch (apdu.p1) {
    case 0x02:
      if (!NoDataNoLe(apdu)) return Status(sw::kWrongLength);
      return Status(sw::kSuccess);
    case 0x00: {
      if (!apdu.hasP3 || !apdu.data.empty()) return Status(sw::kWrongLength);
      if (!EnsureKeyPair()) return Status(sw::kFileNotFound);
      if (apdu.p3 != kPublicKeyAnswerLength) return Status(sw::WrongLe(kPublicKeyAnswerLength));
      Bytes answer{0x81, 0x80};
      Bytes modulus = keyPair_->Modulus();
      answer.insert(answer.end(), modulus.begin(), modulus.end());
      answer.insert(answer.end(), {0x82, 0x03, 0x01, 0x00, 0x01});
      return CardResponse{std::move(answer), sw::kSuccess};
    }
    case 0x01: {
      if (apdu.data.size() != 0x80) return Status(sw::kWrongLength);
      if (!EnsureKeyPair()) return Status(sw::kFileNotFound);
      Bytes key;
      if (!keyPair_->DecryptPkcs1(apdu.data, &key) || key.size() != kSessionKeyLength) {
        Wipe(&key);
        return Status(sw::kWrongData);
      }
      if (sessionKey_) Wipe(&*sessionKey_);
      sessionKey_ = std::move(key);
      return Status(sw::kSuccess);
    }
    default:
      return Status(sw::kIncorrectP1P2);
  }
}

// 80 F6 00 00 00: a new pair replaces the old one.
CardResponse Card::SmGenerateKeyPair(const CommandApdu& apdu) {
  if (options_.sm == SmSupport::None) return Status(sw::kInsNotSupported);
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!NoDataNoLe(apdu)) return Status(sw::kWrongLength);
  if (options_.keyPair == KeyPairState::CannotGenerate) return Status(sw::kNotEnoughMemory);
  auto pair = crypto::RsaKeyPair::Generate(kKeyPairBits);
  if (!pair) return Status(sw::kNotEnoughMemory);
  keyPair_ = std::move(pair);
  options_.keyPair = KeyPairState::Present;
  MarkDirty();
  return Status(sw::kSuccess);
}

}  // namespace keysim
