#include "keydevice/pin/PinOperations.h"

#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/pin/CardChallenge.h"
#include "keydevice/pin/SessionPinBlock.h"
#include "keydevice/session/KeyLock.h"

namespace keydevice {
namespace {

constexpr std::uint32_t kBlockBytes = 8;

bool IsFlag(int value) { return value == 0 || value == 1; }

// Holds every secret text of one operation; wiped when it goes.
struct PinTexts {
  char oldBlock[kPinBlockTextCapacity] = {};
  char newBlock[kPinBlockTextCapacity] = {};
  char challenge[kPinBlockTextCapacity] = {};
  char first[kPinBlockTextCapacity] = {};
  char second[kPinBlockTextCapacity] = {};
  ~PinTexts() { platform::SecureWipe(this, sizeof *this); }
};

std::uint32_t VerifyLocked(KeyHandle* key, int protectedForm, int reference,
                           const unsigned char* pin, std::size_t pinLength) {
  PinTexts texts;
  const PinBlockForm form = PinBlockFormOf(key);
  // An empty PIN has no block: VERIFY refuses the empty data.
  if (!FormPinBlock(pin, pinLength, form, texts.oldBlock))
    return card::Verify(key, protectedForm, reference, 0, "");
  const char* data = texts.oldBlock;
  if (protectedForm) {
    const std::uint32_t status = FetchChallenge(key, texts.challenge);
    if (status != kStatusSuccess) return status;
    if (!EncryptBlock(texts.oldBlock, texts.challenge, texts.first)) return kInvalidArgument;
    data = texts.first;
  }
  return card::Verify(key, protectedForm, reference, kBlockBytes, data);
}

std::uint32_t ChangeLocked(KeyHandle* key, int protectedForm, int reference,
                           const unsigned char* oldPin, std::size_t oldLength,
                           const unsigned char* newPin, std::size_t newLength) {
  PinTexts texts;
  const PinBlockForm form = PinBlockFormOf(key);
  const bool haveOld = FormPinBlock(oldPin, oldLength, form, texts.oldBlock);
  const bool haveNew = FormPinBlock(newPin, newLength, form, texts.newBlock);
  if (!haveOld || !haveNew)
    return card::ChangePin(key, protectedForm, reference, 0, "", 0, "");
  const char* oldData = texts.oldBlock;
  const char* newData = texts.newBlock;
  if (protectedForm) {
    const std::uint32_t status = FetchChallenge(key, texts.challenge);
    if (status != kStatusSuccess) return status;
    if (!EncryptBlock(texts.oldBlock, texts.challenge, texts.first) ||
        !EncryptBlock(texts.oldBlock, texts.newBlock, texts.second))
      return kInvalidArgument;
    oldData = texts.first;
    newData = texts.second;
  }
  return card::ChangePin(key, protectedForm, reference, kBlockBytes, oldData, kBlockBytes,
                         newData);
}

}  // namespace

std::uint32_t VerifyPin(KeySession* session, int protectedForm, int reference,
                        const unsigned char* pin, std::size_t pinLength) {
  if (!session || !session->key || !pin || pinLength > kMaxPinLength || !IsFlag(protectedForm) ||
      !IsFlag(reference))
    return kInvalidArgument;
  KeyLockHandle lock = LockKey(session, KeyLockTimeoutMs());
  if (!lock) return kKeyLockTimeout;
  const std::uint32_t status = VerifyLocked(session->key, protectedForm, reference, pin, pinLength);
  UnlockKey(lock);
  return ResultOfStatus(status);
}

std::uint32_t ChangePin(KeySession* session, int protectedForm, int reference,
                        const unsigned char* oldPin, std::size_t oldLength,
                        const unsigned char* newPin, std::size_t newLength) {
  if (!session || !session->key || !oldPin || !newPin || oldLength > kMaxPinLength ||
      newLength > kMaxPinLength || !IsFlag(protectedForm) || !IsFlag(reference))
    return kInvalidArgument;
  KeyLockHandle lock = LockKey(session, KeyLockTimeoutMs());
  if (!lock) return kKeyLockTimeout;
  const std::uint32_t status =
      ChangeLocked(session->key, protectedForm, reference, oldPin, oldLength, newPin, newLength);
  UnlockKey(lock);
  return ResultOfStatus(status);
}

std::uint32_t GetPinInfo(KeySession* session, int reference, unsigned char* output,
                         std::uint32_t* length) {
  if (!session) return kInvalidArgument;
  return ResultOfStatus(card::PinStatus(session->key, reference, output, length));
}

std::uint32_t ConfirmVerify(KeySession* session, int protectedForm, int reference) {
  if (!session) return kInvalidArgument;
  return ResultOfStatus(card::VerifyPoll(session->key, protectedForm, reference));
}

std::uint32_t ConfirmChangePin(KeySession* session, int protectedForm, int reference) {
  if (!session) return kInvalidArgument;
  return ResultOfStatus(card::ChangePinPoll(session->key, protectedForm, reference));
}

}  // namespace keydevice
