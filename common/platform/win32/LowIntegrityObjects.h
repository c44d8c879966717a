// Security attributes for named objects that low-integrity processes (a
// browser's sandboxed content process) must be able to open and wait on.
#pragma once

#include <windows.h>

namespace platform::win32 {

// A descriptor with the low-integrity label "S:(ML;;NW;;;LW)" and no DACL of
// its own (the creator's default DACL applies). Built once per process and
// kept; null if it cannot be built, and the object is then created with
// the default descriptor.
SECURITY_ATTRIBUTES* LowIntegrityAttributes();

}  // namespace platform::win32
