#include "signbridge/bodies/Bodies.h"

#include "common/ResultCodes.h"

// Every management operation works on the attached key; without the device
// layer there is none.
unsigned RunManageOperation(int, int, int) { return result::kNoUsableKey; }
