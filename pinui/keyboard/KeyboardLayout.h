// The on-screen keyboard's keys: ids, where they sit in the PIN dialog and
// what they show. Positions are pixels of the dialog's client area, taken
// from the dialog's full (unfolded) window size.
#pragma once

namespace pinui {

inline constexpr int kFirstCharacterKey = 1001;  // 1001..1036
inline constexpr int kCharacterKeyCount = 36;
inline constexpr int kCapsLockKey = 1037;
inline constexpr int kBackspaceKey = 1038;

struct KeyRect {
  int x;
  int y;
  int width;
  int height;
};

inline bool operator==(const KeyRect& a, const KeyRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The keyboard grows with the dialog: 4 (x1) to 8 (x2) quarters.
int KeyboardScaleQuarters(int dialogWidth);

// Rectangle of key `keyId` (1001..1038) in a dialog of that window size.
KeyRect KeyboardKeyRect(int keyId, int dialogWidth, int dialogHeight);

// Label of character key index k (0..35) under a rotation (0..35).
char KeyLabel(int keyIndex, int rotation, bool capsLock);

// A rotation 0..35 from a source of random bytes, without the bias of a
// plain modulo: bytes 252..255 are drawn again.
template <typename RandomByte>
int DrawRotation(RandomByte nextByte) {
  constexpr int kUnbiasedLimit = 256 - 256 % kCharacterKeyCount;
  for (;;) {
    const int byte = nextByte();
    if (byte < kUnbiasedLimit) return byte % kCharacterKeyCount;
  }
}

}  // namespace pinui
