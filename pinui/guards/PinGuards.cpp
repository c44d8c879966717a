#include "pinui/guards/PinGuards.h"

#include "pinui/guards/GuardKeyMap.h"
#include "pinui/guards/MouseGuardRule.h"
#include "pinui/text/UiModule.h"

namespace pinui {
namespace {

// One PIN field has the focus at a time, in one dialog of the process.
HHOOK keyboardHook = nullptr;
HWND keyboardTarget = nullptr;
HHOOK mouseHook = nullptr;
HWND mouseTarget = nullptr;
UINT lastPassedMouse = kNoMouseMessage;

}  // namespace

void InstallPinGuards(HWND field) {
  RemovePinGuards();
  keyboardTarget = field;
  mouseTarget = field;
  keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardGuardProc, UiModule(), 0);
  mouseHook = SetWindowsHookExA(WH_MOUSE, MouseGuardProc, nullptr, GetCurrentThreadId());
}

void RemovePinGuards() {
  if (keyboardHook != nullptr) UnhookWindowsHookEx(keyboardHook);
  if (mouseHook != nullptr) UnhookWindowsHookEx(mouseHook);
  keyboardHook = nullptr;
  mouseHook = nullptr;
}

// Runs on the dialog's thread while it waits for messages; the character is
// sent to the field synchronously and the key goes no further, so no later
// hook and no window sees it.
LRESULT CALLBACK KeyboardGuardProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  const bool shiftDown = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool capsLockOn = (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
  const bool inForeground =
      keyboardTarget != nullptr && GetForegroundWindow() == GetAncestor(keyboardTarget, GA_ROOT);
  const GuardDecision decision = DecideGuardEvent(inForeground, wParam == WM_KEYDOWN,
                                                  event->vkCode, shiftDown, capsLockOn);
  switch (decision.action) {
    case GuardAction::PassOn:
      return CallNextHookEx(keyboardHook, code, wParam, lParam);
    case GuardAction::Deliver:
      SendMessageA(keyboardTarget, WM_CHAR, static_cast<unsigned char>(decision.character), 0);
      return 1;
    case GuardAction::Swallow:
    default:
      return 1;
  }
}

LRESULT CALLBACK MouseGuardProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* event = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
  const auto message = static_cast<UINT>(wParam);
  if (code >= 0 && MouseGuardSwallows(message, event->hwnd == mouseTarget, lastPassedMouse))
    return 1;
  lastPassedMouse = message;
  return CallNextHookEx(mouseHook, code, wParam, lParam);
}

}  // namespace pinui
