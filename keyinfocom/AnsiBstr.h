// Text crosses into COM as UTF-16: ANSI text of the system code page becomes
// a new BSTR.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace keyinfocom {

// S_OK and a new BSTR (empty text gives an empty BSTR, not null), or
// E_OUTOFMEMORY and null when the conversion or the allocation fails.
HRESULT AllocBstrFromAnsi(const char* text, BSTR* result);

}  // namespace keyinfocom
