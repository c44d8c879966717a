// Physical-looking input for the guards: keys and clicks through SendInput,
// which the low-level hooks see as they see a keyboard and a mouse.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace pinui_test {

inline void SendKey(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Presses and releases the key.
inline void Tap(WORD vk) {
  SendKey(vk, false);
  SendKey(vk, true);
}

// Holds the modifiers while tapping the key. A hand takes a moment between
// the two; without it a loaded Wine may read the modifier's state before its
// press has been recorded.
inline void Chord(std::initializer_list<WORD> modifiers, WORD vk) {
  for (WORD m : modifiers) SendKey(m, false);
  Sleep(50);
  Tap(vk);
  Sleep(50);
  for (WORD m : modifiers) SendKey(m, true);
}

inline void MouseAt(int x, int y, DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
  SendInput(1, &input, sizeof input);
}

// A left click at the centre of a window.
inline void ClickWindow(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  MouseAt(x, y, 0);
  MouseAt(x, y, MOUSEEVENTF_LEFTDOWN);
  MouseAt(x, y, MOUSEEVENTF_LEFTUP);
}

// Presses the left button at (x, y), moves by (dx, dy) in four steps and
// releases it there.
inline void Drag(int x, int y, int dx, int dy) {
  MouseAt(x, y, 0);
  MouseAt(x, y, MOUSEEVENTF_LEFTDOWN);
  for (int step = 1; step <= 4; ++step) {
    Sleep(30);
    MouseAt(x + dx * step / 4, y + dy * step / 4, 0);
  }
  MouseAt(x + dx, y + dy, MOUSEEVENTF_LEFTUP);
}

}  // namespace pinui_test
