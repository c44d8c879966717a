// Identities of the KeyInfoCom server's type library in the forms COM needs.
// The GUIDs themselves come from the type library source (KeyInfoComIdl.h);
// the registry texts from the registry script (QJBCom.rgs).
#pragma once

#include <windows.h>

namespace keyinfocom {

inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 0;
inline constexpr LCID kTypeLibLocale = 0x0409;

}  // namespace keyinfocom
