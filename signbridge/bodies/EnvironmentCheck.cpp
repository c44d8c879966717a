#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// The checks are not built yet; answering "no usable key" never claims a
// healthy environment that was not checked.
unsigned RunEnvironmentCheck(int, char*, int*) { return result::kNoUsableKey; }
