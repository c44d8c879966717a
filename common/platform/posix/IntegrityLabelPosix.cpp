#include "common/platform/IntegrityLabel.h"

namespace platform {

// Objects are created owner-only (0600); every process of the user can open
// them already, which is what the label grants on Windows.
bool SetLowIntegrityLabel(void* kernelObject) { return kernelObject != nullptr; }

}  // namespace platform
