// Identities and fixed texts of the KeyInfoCom server, in the forms the
// registry and COM need. The GUIDs themselves come from the type library
// source (KeyInfoComIdl.h).
#pragma once

#include <windows.h>

namespace keyinfocom {

inline constexpr wchar_t kClsidText[] = L"{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}";
inline constexpr wchar_t kClassDescription[] = L"QJBCom Class";
inline constexpr wchar_t kProgId[] = L"KeyInfoCom.QJBCom.1";
inline constexpr wchar_t kVersionIndependentProgId[] = L"KeyInfoCom.QJBCom";
inline constexpr wchar_t kThreadingModel[] = L"both";

inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 0;
inline constexpr LCID kTypeLibLocale = 0x0409;

}  // namespace keyinfocom
