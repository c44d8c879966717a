// Window arithmetic the dialogs share: centring on the owner, the folded
// height, the TipBox's lone OK button. Rectangles in screen pixels.
#pragma once

namespace pinui {

struct ScreenRect {
  long left;
  long top;
  long right;
  long bottom;
};

struct ScreenPoint {
  long x;
  long y;
};

inline bool operator==(const ScreenPoint& a, const ScreenPoint& b) {
  return a.x == b.x && a.y == b.y;
}

// Top-left corner that centres the dialog on the owner (each half an
// integer division).
ScreenPoint CentredOrigin(const ScreenRect& owner, const ScreenRect& dialog);

// Height of the folded dialog: down to the bottom of the fold marker (600),
// plus the margin the marker keeps on the right, for the frame below.
long FoldedHeight(const ScreenRect& dialog, const ScreenRect& foldMarker);

// The same, never below the top of the on-screen keyboard (keyboardTop,
// screen y): the keys are laid out from the dialog's width and its bottom,
// so a font with wider dialog units (English texts under a substituted
// face) scales them up until their top row reaches past the marker.
long FoldedHeightAboveKeyboard(const ScreenRect& dialog, const ScreenRect& foldMarker,
                               long keyboardTop);

// Where a lone OK button goes: centred across the frame (616), 5 pixels
// above its bottom.
ScreenPoint LoneOkPosition(long frameWidth, long frameHeight, long okWidth);

// Where the on-key confirmation dialog puts its key picture (w x h): across
// the dialog's middle, below the top of its picture anchor by half of the
// margin scaled to the picture's aspect (integer divisions).
ScreenPoint KeyPictureOrigin(const ScreenRect& dialog, long anchorTop, long pictureWidth,
                             long pictureHeight);

// A length of the set-PIN layout at the screen's vertical resolution (dots
// per inch; 96 is the unscaled size), truncated.
long DpiScaled(long length, int dotsPerInch);

}  // namespace pinui
