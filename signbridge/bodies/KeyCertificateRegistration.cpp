// Registers the key's certificates with Windows, so that the bank's pages
// find them, and tells the user how it went. Manage 3 and repair 1063.
#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "certsign/install/RegisterCert.h"
#include "certsign/search/FindCert.h"
#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"
#include "pinui/look/TipBox.h"
#include "pinui/look/TipStyle.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"
#include "signbridge/bodies/Bodies.h"

namespace {

using certsign::kCertKindRsa;
using certsign::kCertKindSm2Encrypt;
using certsign::kCertKindSm2Sign;
using certsign::kKeyKindRsa;
using certsign::kKeyKindSm2;
// Store selectors passed to KRegisterCert. The RSA certificate goes to store 0 and the SM2 ones to
// store 1.
constexpr int kStoreMy = 0;
constexpr int kStoreAddressBook = 1;
constexpr std::size_t kTipTextCapacity = 1024;

// Absent is kept apart from Failed so that the optional SM2 certificates can be missing without
// failing the registration.
enum class Presence { Registered, Absent, Failed };

Presence RegisterOne(int keyKind, int certKind, int store) {
  char container[certsign::kContainerNameCapacity];
  std::uint32_t keySpec = 0;
  unsigned char certificate[4096];
  std::uint32_t length = sizeof certificate;
  // Any KFindCert failure, not only a missing certificate, counts as Absent.
  if (KFindCert(keyKind, certKind, container, &keySpec, certificate, &length) != 0) return Presence::Absent;
  return KRegisterCert(container, certificate, length, keySpec, store) ? Presence::Registered : Presence::Failed;
}

unsigned RegisterAll() {
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  // The RSA certificate is required; the SM2 ones only when the key has them.
  if (RegisterOne(kKeyKindRsa, kCertKindRsa, kStoreMy) != Presence::Registered)
    return result::kCertificateNotRegistered;
  // An absent SM2 certificate is skipped. A found one whose registration fails stops the loop, so
  // a signing-certificate failure leaves the encryption certificate unregistered.
  for (int certKind : {kCertKindSm2Sign, kCertKindSm2Encrypt})
    if (RegisterOne(kKeyKindSm2, certKind, kStoreAddressBook) == Presence::Failed)
      return result::kCertificateNotRegistered;
  return result::kSuccess;
}

}  // namespace

unsigned RegisterKeyCertificates() {
  const unsigned code = RegisterAll();
  // Runs whatever RegisterAll returned, including when the key never connected.
  keydevice::DisconnectKey();
  char title[256], text[kTipTextCapacity];
  pinui::LoadUiText(pinui::text::kTipTitle, title, sizeof title);
  pinui::LoadUiText(code == result::kSuccess ? pinui::text::kCertsRegistered : pinui::text::kCertRegistrationFailed,
                    text, sizeof text);
  // A success gets the success tip style; a failure passes style 0. The same code decides both the
  // text and the style.
  pinui::ShowTipBox(GetForegroundWindow(), text, title, code == result::kSuccess ? pinui::kTipSuccess : 0);
  return code;
}
