#include "envcheck/key/KeyPresence.h"

#include "common/ResultCodes.h"
#include "envcheck/output/CheckOutput.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/pin/PinOperations.h"

namespace envcheck {
namespace {

constexpr int kUserPin = 0;
constexpr std::uint32_t kOlderChipLimit = 64;
// A local copy of the serial number for the yes-or-no question.
constexpr int kLocalSerialCapacity = 256;

}  // namespace

unsigned CheckKeyConnected() {
  keydevice::CurrentSessionHold hold;
  return keydevice::ConnectKey() != 0 ? result::kSuccess : result::kNoUsableKey;
}

unsigned CopyKeySerial(char* outInfo, int* outLen) {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0 || keydevice::CurrentKeySession() == nullptr) return result::kNoUsableKey;
  return SerialTextOut(keydevice::CurrentKeySession()->identity.serialNumber, outInfo, outLen);
}

unsigned CheckKeySerial() {
  char serial[kLocalSerialCapacity];
  int length = kLocalSerialCapacity;
  const unsigned code = CopyKeySerial(serial, &length);
  if (code != result::kSuccess) return code;
  return length == 0 ? result::kIdentityUnreadable : result::kSuccess;
}

bool OlderChipPinBlocked(std::uint32_t answer) {
  if (answer == 0x63C0 || answer == 0x6983) return true;
  if (answer == 0 || answer == 0x9000) return false;
  return (answer & 0x0F00) == 0;
}

bool NewerChipPinBlocked(std::uint32_t answer, const unsigned char* status, std::uint32_t length) {
  return answer != 0 || length < 1 || (status[0] & 0x0F) == 0;
}

unsigned CheckPinBlocked() {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  keydevice::KeySession* session = keydevice::CurrentKeySession();
  keydevice::KeyIdentity identity;
  if (session == nullptr || keydevice::GetKeyIdentity(session, &identity) != 0) return result::kIdentityUnreadable;

  // PIN STATUS spends no try on either generation: older chips take it as
  // a VERIFY without data.
  unsigned char status[2] = {};
  std::uint32_t length = sizeof status;
  std::uint32_t answer = keydevice::kKeyLockTimeout;
  if (keydevice::KeyLockHandle lock = keydevice::LockKey(session, keydevice::KeyLockTimeoutMs())) {
    answer = keydevice::GetPinInfo(session, kUserPin, status, &length);
    keydevice::UnlockKey(lock);
  }
  const bool blocked = identity.chipVersion < kOlderChipLimit ? OlderChipPinBlocked(answer)
                                                             : NewerChipPinBlocked(answer, status, length);
  return blocked ? result::kPinLocked : result::kSuccess;
}

}  // namespace envcheck
