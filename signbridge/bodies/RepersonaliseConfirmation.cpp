#include "signbridge/bodies/RepersonaliseConfirmation.h"

#include <windows.h>

#include "keydevice/personalise/PersonalisationScripts.h"
#include "pinui/confirm/KeyConfirmRequest.h"

namespace {

// The worker holds the key lock: the step must not take it again.
std::uint32_t RepersonaliseStep(keydevice::KeySession* session, bool lockHeld) {
  return keydevice::personalise::Repersonalise(session, lockHeld);
}

// The caller's window, or the top-level window above it.
HWND DialogOwner() {
  HWND foreground = GetForegroundWindow();
  HWND parent = foreground ? GetParent(foreground) : nullptr;
  return parent ? parent : foreground;
}

}  // namespace

std::intptr_t ConfirmRepersonalisationOnKey(keydevice::KeySession* session,
                                            std::uint32_t modelCode) {
  pinui::KeyConfirmRequest request;
  request.session = session;
  request.kind = pinui::ConfirmKind::kInitialise;
  request.modelCode = static_cast<std::int32_t>(modelCode);
  request.repersonalise = RepersonaliseStep;
  INT_PTR result = pinui::ShowKeyConfirmDialog(DialogOwner(), &request);
  if (result == -1) {
    request.window = nullptr;
    result = pinui::ShowKeyConfirmDialog(nullptr, &request);
  }
  return result;
}
