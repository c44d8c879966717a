// InitUsbKey's body: the named key is returned to its issued state. Older
// chips are personalised from scratch; newer chips are re-personalised
// after the second PIN and the user's OK on the key.
#include <cstring>

#include "common/Log.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/personalise/PersonalisationScripts.h"
#include "keydevice/personalise/PersonalisationValues.h"
#include "keydevice/personalise/TokenInformation.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "common/ResultCodes.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/bodies/RepersonaliseConfirmation.h"

namespace {

namespace personalise = keydevice::personalise;

// Chips below this generation have no re-personalisation.
constexpr std::uint32_t kNewerChipVersion = 64;

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

// 1 success, 0 failure.
std::uint32_t InitialiseKey(keydevice::KeySession* session, const unsigned char* newPin,
                            std::size_t newPinLength, const keydevice::KeyIdentity& identity) {
  if (identity.chipVersion < kNewerChipVersion)
    return personalise::FullPersonalise(session, newPin, newPinLength,
                                        personalise::kInitialisedTokenLabel);
  const std::uint32_t verified =
      keydevice::VerifyPin(session, 1, keydevice::card::kSecondPin, Bytes(personalise::kSecondPin),
                           sizeof personalise::kSecondPin - 1);
  if (verified != 0) {
    WriteLog(zklog::kLevelExport, "InitialiseKey failed at VERIFY of the second PIN, nRet=%x",
             static_cast<unsigned>(verified));
    return 0;
  }
  const std::uint32_t result = personalise::Repersonalise(session, false);
  if (!personalise::WaitsForButton(result)) return result == 1 ? 1 : 0;
  // The key waits for OK: the dialog's worker polls until it answers.
  const std::intptr_t confirmed = ConfirmRepersonalisationOnKey(session, identity.modelCode);
  if (confirmed != 0)
    WriteLog(zklog::kLevelExport, "InitialiseKey failed at the confirmation on the key, nRet=%x",
             static_cast<unsigned>(confirmed));
  return confirmed == 0 ? 1 : 0;
}

}  // namespace

unsigned InitialiseKeyBySerial(const char* szSerialNumber) {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  keydevice::KeySession* session = keydevice::CurrentKeySession();
  keydevice::KeyIdentity identity;
  if (keydevice::GetKeyIdentity(session, &identity) != 0 || identity.serialNumber[0] == '\0')
    return result::kIdentityUnreadable;
  // Exact: a serial number that differs only in letter case names another key.
  if (std::strcmp(identity.serialNumber, szSerialNumber) != 0) return result::kNoUsableKey;
  return InitialiseKey(session, Bytes(personalise::kInitialPin),
                       sizeof personalise::kInitialPin - 1, identity) == 1
             ? result::kSuccess
             : result::kKeyInitialisationFailed;
}
