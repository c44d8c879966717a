// Mandatory integrity labels of kernel objects.
#pragma once

namespace platform {

// Gives a section or mutex handle the low-integrity label "S:(ML;;NW;;;LW)"
// (no write-up), so that sandboxed low-integrity processes such as browsers
// can open the object for writing. POSIX has no integrity levels: there every
// process of the user may already open the object, and the call succeeds
// without change.
bool SetLowIntegrityLabel(void* kernelObject);

}  // namespace platform
