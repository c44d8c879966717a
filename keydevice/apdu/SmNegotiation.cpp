// MSP::NegotiateSM: whether and how an opening drives the key with secure
// messaging. Every outcome leaves the key usable, in plain if need be.
#include <cstdio>
#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/apdu/SmCommands.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/GenRandom.h"
#include "keydevice/crypto/RsaPublicEncrypt.h"

namespace keydevice {
namespace {

constexpr std::uint32_t kInsNotSupported = 0x6D00;
constexpr std::uint32_t kClaNotSupported = 0x6E00;
constexpr std::uint32_t kFileNotFound = 0x6A82;

constexpr unsigned kModulusBits = 1024;
constexpr std::size_t kModulusBytes = kModulusBits / 8;
// The modulus follows two leading bytes of the public-key answer.
constexpr std::size_t kModulusOffsetDigits = 4;
constexpr std::size_t kSessionKeyBytes = 16;

struct Answer {
  std::int32_t result = -1;
  std::uint32_t sw = 0;
  char reply[kReplyTextCapacity] = {};
};

Answer Send(KeyHandle* key, const char* command) {
  Answer answer;
  answer.result = MSP::XSendAPDU(key, command, answer.reply, &answer.sw);
  return answer;
}

bool Succeeded(const Answer& answer) { return answer.result >= 0 && answer.sw == kStatusSuccess; }

std::int32_t Settle(KeyHandle* key, std::int32_t state) {
  key->smState = state;
  return state;
}

// Step 1's capability digit: the low nibble of the first response byte.
bool WantsSecureMessaging(const Answer& answer) {
  return answer.result >= 1 && answer.reply[1] == '1';
}

// The answer to the public-key read, or a generated key pair read afresh.
bool ReadPublicKey(KeyHandle* key, Answer* answer) {
  *answer = Send(key, smcmd::kReadPublicKey);
  if (Succeeded(*answer)) return true;
  if (answer->sw != kFileNotFound) return false;
  if (!Succeeded(Send(key, smcmd::kGenerateKeyPair))) return false;
  *answer = Send(key, smcmd::kReadPublicKey);
  return Succeeded(*answer);
}

// Steps 4 to 8: a new session key, sent under the key's public key and
// cached on acceptance.
std::int32_t ExchangeSessionKey(KeyHandle* key, const Answer& publicKey) {
  unsigned char modulus[kModulusBytes];
  const bool haveModulus =
      publicKey.result >= 0 &&
      std::strlen(publicKey.reply) >= kModulusOffsetDigits + 2 * kModulusBytes &&
      HexToBin(publicKey.reply + kModulusOffsetDigits, 2 * kModulusBytes, modulus,
               sizeof modulus) == static_cast<int>(kModulusBytes);
  if (!haveModulus) return Settle(key, SM_PLAIN);

  unsigned char sessionKey[kSessionKeyBytes];
  char sessionKeyText[2 * kSessionKeyBytes + 1];
  GenRandom(sizeof sessionKey, sessionKey);
  BinToHex(sessionKey, sizeof sessionKey, sessionKeyText);

  unsigned char encrypted[kModulusBytes];
  std::size_t encryptedLength = sizeof encrypted;
  const int rsa = RsaPublicEncrypt(kModulusBits, modulus, sessionKey, sizeof sessionKey,
                                   encrypted, &encryptedLength);
  platform::SecureWipe(sessionKey, sizeof sessionKey);

  std::int32_t state = SM_PLAIN;
  if (rsa == 0 && encryptedLength == kModulusBytes) {
    char encryptedText[2 * kModulusBytes + 1];
    BinToHex(encrypted, sizeof encrypted, encryptedText);
    char command[kMaxCommandTextLength + 1];
    std::snprintf(command, sizeof command, smcmd::kSendSessionKeyTemplate,
                  static_cast<unsigned>(kModulusBytes), encryptedText);
    const Answer accepted = Send(key, command);
    platform::SecureWipe(encryptedText, sizeof encryptedText);
    platform::SecureWipe(command, sizeof command);
    // CacheWrite wipes the session key text once it has encoded it.
    if (Succeeded(accepted) &&
        CacheWrite(key->devicePath, reinterpret_cast<unsigned char*>(sessionKeyText),
                   kSessionKeySecretBytes, kSessionKeySlot) == 1)
      state = SM_ACTIVE;
  }
  platform::SecureWipe(encrypted, sizeof encrypted);
  platform::SecureWipe(sessionKeyText, sizeof sessionKeyText);
  return Settle(key, state);
}

}  // namespace

std::int32_t MSP::NegotiateSM(KeyHandle* key) {
  if (!key) return SM_UNSUPPORTED;

  const Answer capability = Send(key, smcmd::kCapability);
  if (capability.result >= 0 && capability.sw == kInsNotSupported)
    return Settle(key, SM_UNSUPPORTED);
  if (Succeeded(capability) && !WantsSecureMessaging(capability)) return Settle(key, SM_PLAIN);

  const Answer probe = Send(key, smcmd::kKeyExchangeProbe);
  if (probe.result >= 0 && probe.sw == kInsNotSupported) return Settle(key, SM_UNSUPPORTED);
  if (Succeeded(probe) && CacheRead(key->devicePath, nullptr, nullptr, kSessionKeySlot) == 1) {
    key->smState = SM_ACTIVE;
    const Answer cached = Send(key, smcmd::kCachedKeyProbe);
    if (cached.result >= 0 && cached.sw == kClaNotSupported) return SM_ACTIVE;
    key->smState = SM_UNSUPPORTED;
  }

  Answer publicKey;
  if (!ReadPublicKey(key, &publicKey)) return Settle(key, SM_PLAIN);
  return ExchangeSessionKey(key, publicKey);
}

}  // namespace keydevice
