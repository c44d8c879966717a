// The TipBox's style bits: one or two buttons, and which icon.
#pragma once

namespace pinui {

inline constexpr unsigned kTipOkCancel = 0x01;
inline constexpr unsigned kTipStop = 0x10;
inline constexpr unsigned kTipQuestion = 0x20;
inline constexpr unsigned kTipExclamation = 0x40;  // so is kTipStop | kTipQuestion
inline constexpr unsigned kTipSuccess = 0x80;

enum class TipIcon { Exclamation, Stop, Question, Success, Information };

TipIcon TipIconForStyle(unsigned style);
inline bool TipHasCancel(unsigned style) { return (style & kTipOkCancel) != 0; }

}  // namespace pinui
