#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// Initialisation needs the named key attached; without the device layer no
// key is found.
unsigned InitialiseKeyBySerial(const char*) { return result::kNoUsableKey; }
