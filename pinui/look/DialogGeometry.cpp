#include "pinui/look/DialogGeometry.h"

namespace pinui {

ScreenPoint CentredOrigin(const ScreenRect& owner, const ScreenRect& dialog) {
  const long ownerWidth = owner.right - owner.left;
  const long ownerHeight = owner.bottom - owner.top;
  const long width = dialog.right - dialog.left;
  const long height = dialog.bottom - dialog.top;
  return {owner.left + ownerWidth / 2 - width / 2, owner.top + ownerHeight / 2 - height / 2};
}

long FoldedHeight(const ScreenRect& dialog, const ScreenRect& foldMarker) {
  return (foldMarker.bottom - dialog.top) + (dialog.right - foldMarker.right);
}

long FoldedHeightAboveKeyboard(const ScreenRect& dialog, const ScreenRect& foldMarker,
                               long keyboardTop) {
  const long height = FoldedHeight(dialog, foldMarker);
  const long aboveKeys = keyboardTop - dialog.top;
  return aboveKeys < height ? aboveKeys : height;
}

ScreenPoint LoneOkPosition(long frameWidth, long frameHeight, long okWidth) {
  return {(frameWidth - okWidth) / 2, frameHeight - 5};
}

ScreenPoint KeyPictureOrigin(const ScreenRect& dialog, long anchorTop, long pictureWidth,
                             long pictureHeight) {
  const long width = dialog.right - dialog.left;
  if (pictureWidth <= 0) return {dialog.left, anchorTop};
  return {dialog.left + (width - pictureWidth) / 2,
          anchorTop + (width - pictureWidth) * pictureHeight / (2 * pictureWidth)};
}

long DpiScaled(long length, int dotsPerInch) {
  return static_cast<long>(static_cast<double>(length) * (static_cast<double>(dotsPerInch) / 96.0));
}

}  // namespace pinui
