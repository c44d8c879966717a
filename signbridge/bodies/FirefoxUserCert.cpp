// KCheckFireFoxInstallCert: whether Firefox sees the key's RSA signing
// certificate through the key's module, logged in with the user's PIN.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "certsign/search/FindCert.h"
#include "common/Log.h"
#include "common/ResultCodes.h"
#include "keydevice/pin/PinCache.h"
#include "keydevice/session/CurrentKeySession.h"
#include "nssenv/CertOps.h"
#include "nssenv/Firefox.h"
#include "nssenv/OtherArchitecture.h"
#include "pinui/verify/VerifiedPin.h"
#include "pinui/verify/VerifyPinDialog.h"
#include "signbridge/ModuleState.h"
#include "signbridge/bodies/FirefoxCheck.h"
#include "signbridge/bodies/OtherFoxRegTool.h"

namespace {

constexpr std::size_t kPinCapacity = nssenv::kHandoffPinCapacity;

// The PIN, at most 64 bytes, into pin (65 zeroed bytes): asked once per
// process through the verify dialog, which leaves it in the key's secret
// cache; later read from there.
unsigned ObtainPin(char* pin) {
  keydevice::KeySession* current = keydevice::CurrentKeySession();
  if (!module::firefoxPinAsked) {
    INT_PTR answer = pinui::ShowVerifyPinDialog(GetForegroundWindow(), &current);
    if (answer == -1) answer = pinui::ShowVerifyPinDialog(nullptr, &current);
    if (answer != 0) {
      module::firefoxPinAsked = false;
      return result::kFirefoxPinNotGiven;
    }
    pinui::TakeVerifiedPin(reinterpret_cast<unsigned char*>(pin));
    module::firefoxPinAsked = true;
    return result::kSuccess;
  }
  std::size_t length = kPinCapacity;
  if (keydevice::PinCacheRead(current, keydevice::kUserPinCacheSlot, reinterpret_cast<unsigned char*>(pin),
                              &length) != 1 ||
      length > kPinCapacity)
    return result::kFirefoxUserCertMissing;
  pin[length] = '\0';
  return result::kSuccess;
}

// FindUserCert in this process, or in the other processor's FoxRegTool
// when Firefox's bitness differs: only a process that can load the module
// sees the key's token. 0 found.
int FindUserCertWhereLoadable(const char* tokenLabel, const char* nickname, char* pin) {
  if (!nssenv::FirefoxOfOtherBitness(nssenv::GetFirefoxInfo())) {
    nssenv::PinArg pinArg;
    pinArg.source = nssenv::kPinPlain;
    pinArg.data = pin;
    return nssenv::FindUserCert(tokenLabel, nickname, &pinArg);
  }
  const char* const arguments[] = {nssenv::kFindUserCertCommand, tokenLabel, nickname, nullptr};
  int exitCode = -1;
  if (!RunOtherFoxRegTool(arguments, reinterpret_cast<const unsigned char*>(pin), std::strlen(pin), &exitCode))
    return -1;
  return exitCode;
}

}  // namespace

unsigned KCheckFireFoxInstallCert() {
  WriteLog(zklog::kLevelExport, "KCheckFireFoxInstallCert In");
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  keydevice::KeyIdentity identity;
  if (keydevice::GetKeyIdentity(keydevice::CurrentKeySession(), &identity) != 0)
    return result::kIdentityUnreadable;

  char container[certsign::kContainerNameCapacity] = {};
  std::uint32_t keySpec = 0;
  unsigned char certificate[4096];
  std::uint32_t certificateLength = sizeof certificate;
  const std::uint32_t found =
      KFindCert(certsign::kKeyKindRsa, certsign::kCertKindRsa, container, &keySpec, certificate, &certificateLength);
  if (found != 0) return found;

  char pin[kPinCapacity + 1] = {};
  unsigned code = ObtainPin(pin);
  if (code == result::kSuccess) {
    char nickname[2 * keydevice::kIdentityTextSize + certsign::kContainerNameCapacity];
    std::snprintf(nickname, sizeof nickname, "%s:%s", identity.tokenLabel, container);
    code = FindUserCertWhereLoadable(identity.tokenLabel, nickname, pin) == 0 ? result::kSuccess
                                                                                : result::kFirefoxUserCertMissing;
  }
  SecureZeroMemory(pin, sizeof pin);
  return code;
}
