#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// Installation opens a key session first; without the device layer none can
// be opened.
unsigned KWriteCert(int, int, const char*, int) { return result::kNoUsableKey; }
