#include "pinui/manage/ManageChangePin.h"

#include <windows.h>

#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"
#include "pinui/change/ChangePinDialog.h"
#include "pinui/manage/ForegroundModal.h"
#include "pinui/rules/PinOutcome.h"

namespace pinui {

unsigned ChangePinOnSession(keydevice::KeySession* const* session) {
  const INT_PTR outcome = OverForegroundWindow([&](HWND owner) { return ShowChangePinDialog(owner, session); });
  switch (outcome) {
    case kPinDialogCancelled: return result::kPinDialogCancelled;
    case kPinDialogLocked: return result::kPinLocked;
    default: return static_cast<unsigned>(outcome);
  }
}

unsigned ChangePinOnCurrentKey() {
  keydevice::CurrentSessionHold hold;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  keydevice::KeySession* current = keydevice::CurrentKeySession();
  return ChangePinOnSession(&current);
}

}  // namespace pinui
