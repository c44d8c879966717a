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

ScreenPoint LoneOkPosition(long frameWidth, long frameHeight, long okWidth) {
  return {(frameWidth - okWidth) / 2, frameHeight - 5};
}

}  // namespace pinui
