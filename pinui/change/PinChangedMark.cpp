#include "pinui/change/PinChangedMark.h"

#include "keydevice/pin/KeyFiles.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"

namespace pinui {
namespace {

constexpr std::uint16_t kPinMarkFile = 0x0006;
constexpr unsigned char kPinChanged = 1;
constexpr int kUserPin = 0;
constexpr unsigned char kChangedBit = 0x80;  // second byte of the PIN state

}  // namespace

bool IsPinChanged(keydevice::KeySession* session, std::uint32_t chipVersion) {
  keydevice::KeyLockHandle lock = keydevice::LockKey(session, keydevice::KeyLockTimeoutMs());
  if (lock == nullptr) return true;
  bool changed = true;
  if (chipVersion < kFirstNewerChipVersion) {
    unsigned char mark = 0;
    std::uint32_t length = 1;
    if (keydevice::ReadKeyFile(session, kPinMarkFile, 0, &mark, &length) == 0 && length == 1)
      changed = mark == kPinChanged;
  } else {
    unsigned char state[2] = {};
    std::uint32_t length = sizeof state;
    if (keydevice::GetPinInfo(session, kUserPin, state, &length) == 0 && length == sizeof state)
      changed = (state[1] & kChangedBit) != 0;
  }
  keydevice::UnlockKey(lock);
  return changed;
}

bool MarkPinChanged(keydevice::KeySession* session) {
  keydevice::KeyLockHandle lock = keydevice::LockKey(session, keydevice::KeyLockTimeoutMs());
  if (lock == nullptr) return false;
  std::uint32_t length = 1;
  const bool written = keydevice::WriteKeyFile(session, kPinMarkFile, 0, &kPinChanged, &length) == 0;
  keydevice::UnlockKey(lock);
  return written;
}

}  // namespace pinui
