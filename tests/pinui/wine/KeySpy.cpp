// Another program listening to the keyboard: installs a low-level keyboard
// hook, signals "PinUiKeySpyReady", and on "PinUiKeySpyStop" writes the
// virtual-key codes of every key-down it saw to the file named by its
// argument, one per line.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {
std::vector<DWORD> seen;

LRESULT CALLBACK Listen(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN))
    seen.push_back(reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "PinUiKeySpyReady");
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "PinUiKeySpyStop");
  if (ready == nullptr || stop == nullptr) return 3;
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, Listen, GetModuleHandleA(nullptr), 0);
  if (hook == nullptr) return 4;
  SetEvent(ready);
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &stop, FALSE, 30000, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  UnhookWindowsHookEx(hook);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 5;
  for (DWORD vk : seen) std::fprintf(out, "%lu\n", static_cast<unsigned long>(vk));
  std::fclose(out);
  return 0;
}
