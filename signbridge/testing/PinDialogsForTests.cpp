// Test builds only: opens a PIN dialog on the current key session the way
// the management operations and the environment check will, so that tests
// can drive the dialogs inside this library. The release library has no
// such entry.
#include <windows.h>

#include "common/Log.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/session/CurrentKeySession.h"
#include "pinui/change/ChangePinDialog.h"
#include "pinui/verify/VerifiedPin.h"
#include "pinui/verify/VerifyPinDialog.h"

namespace {

constexpr int kVerifyDialog = 1;
constexpr int kChangeDialog = 2;

INT_PTR ShowOnCurrentSession(int dialog, HWND owner, keydevice::KeySession* const* current) {
  return dialog == kVerifyDialog ? pinui::ShowVerifyPinDialog(owner, current)
                                 : pinui::ShowChangePinDialog(owner, current);
}

}  // namespace

// dialog: 1 verify (a verified PIN goes into verifiedPin, 64 zeroed bytes,
// when given), 2 change or set. Returns the dialog's result, or
// kInvalidArgument / kKeyNotOpened.
extern "C" __declspec(dllexport) unsigned int ShowPinDialogForTests(int dialog,
                                                                    unsigned char* verifiedPin) {
  if (dialog != kVerifyDialog && dialog != kChangeDialog) return keydevice::kInvalidArgument;
  WriteLog(zklog::kLevelExport, "ShowPinDialogForTests dialog=%d", dialog);
  if (keydevice::ConnectKey() == 0) {
    keydevice::DisconnectKey();
    return keydevice::kKeyNotOpened;
  }
  keydevice::KeySession* current = keydevice::CurrentKeySession();
  INT_PTR result = ShowOnCurrentSession(dialog, GetForegroundWindow(), &current);
  if (result == -1) result = ShowOnCurrentSession(dialog, nullptr, &current);
  if (dialog == kVerifyDialog && result == 0 && verifiedPin != nullptr)
    pinui::TakeVerifiedPin(verifiedPin);
  keydevice::DisconnectKey();
  WriteLog(zklog::kLevelExport, "ShowPinDialogForTests nRet=%x", static_cast<unsigned>(result));
  return static_cast<unsigned int>(result);
}
