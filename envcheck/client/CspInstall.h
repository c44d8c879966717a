// Is the maker's CSP installed: both registry views name its image, the
// image exists, and the product's files lie beside it.
#pragma once

#include "envcheck/client/ProductFiles.h"

namespace envcheck {

// The CSP's image path as the 32-bit view names it, into path
// (kInstallPathCapacity bytes), once both views are present and the file
// exists: 0, 1021 (neither view), 1022 (32-bit value or file missing) or
// 1023 (one view, or the 64-bit value missing or empty). The one reader of
// the image path: the check, the assistant's start and quick login share it.
unsigned ReadCspImagePath(char* path);

// ReadCspImagePath, then the product files in their order: 0, 1021, 1022,
// 1023.
unsigned CheckCspInstall();

}  // namespace envcheck
