// Which mouse messages the mouse guard keeps from a PIN field, so that the
// field can be clicked into but nothing in it can be selected.
#pragma once

namespace pinui {

// Mouse message numbers (the values of the Windows headers).
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLeftButtonDown = 0x0201;
inline constexpr unsigned kLeftButtonUp = 0x0202;
inline constexpr unsigned kLeftButtonDoubleClick = 0x0203;
inline constexpr unsigned kNoMouseMessage = 0;

// message: the mouse message; aimedAtTarget: it goes to the guarded field;
// lastPassed: the last message the guard let pass (kNoMouseMessage at first).
bool MouseGuardSwallows(unsigned message, bool aimedAtTarget, unsigned lastPassed);

}  // namespace pinui
