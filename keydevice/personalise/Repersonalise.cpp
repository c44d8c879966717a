// The re-personalisation of a newer chip: once the key has confirmed
// (CONFIRM), the host proves it may write by a protected VERIFY of the user
// PIN made with the key's authentication item, then recreates and rewrites
// the application's data files 0002, 0003 and 0004.
#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/personalise/PersonalisationScripts.h"
#include "keydevice/personalise/ScriptSteps.h"
#include "keydevice/pin/CardChallenge.h"
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/session/KeyLock.h"

namespace keydevice::personalise {
namespace {

constexpr std::size_t kEf2Bytes = 76;
// EF 0003's first 32 bytes: the token label "QJBANK Key", ten zero bytes,
// then the characters "P11_OpenTOKE".
constexpr char kEf3Hex[] =
    "514A42414E4B204B6579"
    "00000000000000000000"
    "5031315F4F70656E544F4B45";
static_assert(sizeof kEf3Hex - 1 == 2 * 32);

// Everything secret of one run, wiped when it goes.
struct ProofTexts {
  unsigned char item[512] = {};
  char itemHex[2 * 16 + 1] = {};
  char proof[kPinBlockTextCapacity] = {};
  ~ProofTexts() { platform::SecureWipe(this, sizeof *this); }
};

// GET FILE INFO item 3B is a DES key: the key's card challenge encrypted
// under it proves the user PIN (protected VERIFY, reference 0).
bool ProveWithAuthItem(ScriptSteps& steps) {
  ProofTexts texts;
  std::uint32_t length = sizeof texts.item;
  std::uint32_t status = ReadAuthData(steps.Session(), texts.item, &length);
  // DesCipher takes a single-DES or a two-key 3DES key.
  if (status == 0 && length != 8 && length != 16) status = kInvalidArgument;
  if (status != 0) {
    steps.Failed("GET FILE INFO 3B", status);
    return false;
  }
  BinToHex(texts.item, length, texts.itemHex);
  char challenge[kPinBlockTextCapacity];
  status = FetchChallenge(steps.Session()->key, challenge);
  if (status != kStatusSuccess) {
    steps.Failed("GET CHALLENGE", status);
    return false;
  }
  if (!EncryptBlock(texts.itemHex, challenge, texts.proof)) {
    steps.Failed("VERIFY", kInvalidArgument);
    return false;
  }
  status = card::Verify(steps.Session()->key, 1, card::kUserPin, 8, texts.proof);
  if (status != kStatusSuccess) {
    steps.Failed("VERIFY", status);
    return false;
  }
  return true;
}

bool RewriteFiles(ScriptSteps& steps) {
  char ff[2 * kEf2Bytes + 1];
  std::memset(ff, 'F', 2 * kEf2Bytes);
  ff[2 * kEf2Bytes] = '\0';
  return steps.Step("CREATE FILE 0002", "80E002000B%s", "0000020474F0F1020000FF") &&
         steps.Step("UPDATE BINARY 0002", "00D600004C%s", ff) &&
         steps.Step("CREATE FILE 0003", "80E002000B%s", "00000300A0F0F1030000FF") &&
         steps.Step("UPDATE BINARY 0003", "00D6000020%s", kEf3Hex) &&
         steps.Step("CREATE FILE 0004", "80E002000B%s", "0000040004F0F1040000FF") &&
         steps.Step("UPDATE BINARY 0004", "00D600000400300000");
}

std::uint32_t RunScript(ScriptSteps& steps) {
  if (!steps.Answered("CONFIRM", "80EE000000")) return kExchangeFailed;
  // Not yet confirmed (0x6Cxx), cancelled, timed out or refused: the
  // caller decides; only a final answer is worth a line.
  if (steps.Status() != kStatusSuccess) {
    if (!WaitsForButton(steps.Status())) steps.Failed("CONFIRM", steps.Status());
    return steps.Status();
  }
  return ProveWithAuthItem(steps) && RewriteFiles(steps) ? 1 : 0;
}

}  // namespace

std::uint32_t Repersonalise(KeySession* session, bool lockHeld) {
  if (!session || !session->key) return 0;
  // Without the lock in time the script goes on.
  KeyLockHandle lock = lockHeld ? nullptr : LockKey(session, KeyLockTimeoutMs());
  std::uint32_t result = 0;
  {
    ScriptSteps steps(session, "Repersonalise");
    result = RunScript(steps);
  }
  UnlockKey(lock);
  return result;
}

}  // namespace keydevice::personalise
