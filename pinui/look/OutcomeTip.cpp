#include "pinui/look/OutcomeTip.h"

#include <cstdio>

#include "pinui/look/TipBox.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {

void ShowOutcomeTip(HWND owner, const PinOutcome& outcome) {
  if (outcome.textId == 0) return;
  char format[1024] = {};
  LoadUiText(outcome.textId, format, sizeof format);
  char message[1024] = {};
  // The texts take as many %d as the outcome carries arguments.
  if (outcome.argCount == 2)
    std::snprintf(message, sizeof message, format, outcome.args[0], outcome.args[1]);
  else if (outcome.argCount == 1)
    std::snprintf(message, sizeof message, format, outcome.args[0]);
  else
    std::snprintf(message, sizeof message, "%s", format);
  char title[256] = {};
  LoadUiText(text::kTipTitle, title, sizeof title);
  ShowTipBox(owner, message, title, 0);
}

void SetUiWindowText(HWND dialog, int controlId, int textId) {
  char text[512] = {};
  LoadUiText(textId, text, sizeof text);
  if (controlId == 0)
    SetWindowTextA(dialog, text);
  else
    SetDlgItemTextA(dialog, controlId, text);
}

}  // namespace pinui
