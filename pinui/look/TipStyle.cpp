#include "pinui/look/TipStyle.h"

namespace pinui {

TipIcon TipIconForStyle(unsigned style) {
  const unsigned both = kTipStop | kTipQuestion;
  if ((style & both) == both || (style & kTipExclamation) != 0) return TipIcon::Exclamation;
  if (style & kTipStop) return TipIcon::Stop;
  if (style & kTipQuestion) return TipIcon::Question;
  if (style & kTipSuccess) return TipIcon::Success;
  return TipIcon::Information;
}

}  // namespace pinui
