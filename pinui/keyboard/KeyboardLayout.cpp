#include "pinui/keyboard/KeyboardLayout.h"

namespace pinui {
namespace {

// Rows of 10, 10, 9 and 7 character keys; backspace ends row 2 and Caps
// Lock (three keys wide) ends row 3.
constexpr int kRowStarts[] = {0, 10, 20, 29, 36};

// Dimensions at scale 1, in pixels.
constexpr int kKeyPitch = 36;
constexpr int kKeyWidth = 34;
constexpr int kRowPitch = 30;
constexpr int kKeyHeight = 28;
constexpr int kKeyboardWidth = 9 * kKeyPitch + kKeyWidth;       // 358
constexpr int kKeyboardHeight = 4 * kRowPitch + 10;             // 130
constexpr int kCapsLockX = 7 * kKeyPitch;                       // 252
constexpr int kCapsLockWidth = 2 * kKeyPitch + kKeyWidth;       // 106
constexpr int kBackspaceX = 9 * kKeyPitch;                      // 324

constexpr char kLowerLabels[] = "1234567890abcdefghijklmnopqrstuvwxyz";
constexpr char kUpperLabels[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// trunc(value * scale) for a scale in quarters; every value is positive.
int Scaled(int value, int quarters) { return value * quarters / 4; }

}  // namespace

int KeyboardScaleQuarters(int dialogWidth) {
  if (dialogWidth <= 450) return 4;
  if (dialogWidth <= 540) return 5;
  if (dialogWidth <= 630) return 6;
  if (dialogWidth <= 720) return 7;
  return 8;
}

KeyRect KeyboardKeyRect(int keyId, int dialogWidth, int dialogHeight) {
  const int q = KeyboardScaleQuarters(dialogWidth);
  const int x0 = (dialogWidth - Scaled(kKeyboardWidth, q)) / 2 - 1;
  const int y0 = dialogHeight - Scaled(kKeyboardHeight, q);
  const int height = Scaled(kKeyHeight, q);
  if (keyId == kCapsLockKey)
    return {x0 + Scaled(kCapsLockX, q), y0 + Scaled(3 * kRowPitch, q), Scaled(kCapsLockWidth, q),
            height};
  if (keyId == kBackspaceKey)
    return {x0 + Scaled(kBackspaceX, q), y0 + Scaled(2 * kRowPitch, q), Scaled(kKeyWidth, q),
            height};
  const int k = keyId - kFirstCharacterKey;
  if (k < 0 || k >= kCharacterKeyCount) return {0, 0, 0, 0};
  int row = 0;
  while (k >= kRowStarts[row + 1]) ++row;
  const int column = k - kRowStarts[row];
  return {x0 + Scaled(kKeyPitch * column, q), y0 + Scaled(kRowPitch * row, q),
          Scaled(kKeyWidth, q), height};
}

char KeyLabel(int keyIndex, int rotation, bool capsLock) {
  const char* labels = capsLock ? kUpperLabels : kLowerLabels;
  return labels[(keyIndex + rotation) % kCharacterKeyCount];
}

}  // namespace pinui
