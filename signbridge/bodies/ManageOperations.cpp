// Manage 1 to 5: the PIN change, a certificate shown, the certificates
// registered, quick login, the key check.
#include <cstdint>

#include "certsign/search/FindCert.h"
#include "common/ResultCodes.h"
#include "envcheck/client/CspInstall.h"
#include "envcheck/client/SecureProtocols.h"
#include "envcheck/key/KeyCertificates.h"
#include "keydevice/session/CurrentKeySession.h"
#include "pinui/manage/ForegroundModal.h"
#include "pinui/manage/KeyCheckDialog.h"
#include "pinui/manage/ManageChangePin.h"
#include "pinui/manage/QuickLoginDialog.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/bodies/CertificateFile.h"

namespace {

// Size of the stack buffer KFindCert fills. The length starts at this value, and the value it
// holds afterwards is what is shown.
constexpr std::uint32_t kCertificateCapacity = 4096;

// The look-up decides the result; how the display went does not change it.
unsigned ShowKeyCertificate(int iKeyType, int iCertType) {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  char container[certsign::kContainerNameCapacity];
  std::uint32_t keySpec = 0;
  unsigned char certificate[kCertificateCapacity];
  std::uint32_t length = sizeof certificate;
  // iKeyType and iCertType go to KFindCert unchanged; RunManageOperation does not check them
  // against the type codes.
  const unsigned code = KFindCert(iKeyType, iCertType, container, &keySpec, certificate, &length);
  if (code == result::kSuccess) ShowCertificateFile(certificate, length);
  return code;
}

unsigned QuickLogin() {
  // Quick login needs the CSP, so a failed CSP check returns its code before any dialog is shown.
  const unsigned code = envcheck::CheckCspInstall();
  if (code != result::kSuccess) return code;
  // The dialog receives ReadCspImagePath as a function, not its result, and the dialog's own
  // result becomes the return code.
  return static_cast<unsigned>(pinui::OverForegroundWindow(
      [](HWND owner) { return pinui::ShowQuickLoginDialog(owner, envcheck::ReadCspImagePath); }));
}

unsigned KeyCheck() {
  // The dialog gets the certificate judgement and the secure-protocol check and fix as its steps,
  // and reports back through status.
  const pinui::KeyCheckSteps steps{envcheck::JudgeKeyCertificates, envcheck::CheckSecureProtocols,
                                   envcheck::FixSecureProtocols};
  unsigned status = 0;
  const INT_PTR outcome =
      pinui::OverForegroundWindow([&](HWND owner) { return pinui::ShowKeyCheckDialog(owner, steps, &status); });
  // A dialog result of 0 means success. Any other result returns the status the dialog left, which
  // is 0 if the dialog never set it.
  return outcome == 0 ? result::kSuccess : status;
}

}  // namespace

unsigned RunManageOperation(int index, int iKeyType, int iCertType) {
  // Indices other than 1 to 5, including 0, return the unknown-index code. The key and certificate
  // types are used only by index 2.
  switch (index) {
    case 1: return pinui::ChangePinOnCurrentKey();
    case 2: return ShowKeyCertificate(iKeyType, iCertType);
    case 3: return RegisterKeyCertificates();
    case 4: return QuickLogin();
    case 5: return KeyCheck();
    default: return result::kUnknownIndex;
  }
}
