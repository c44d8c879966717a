#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// Key generation opens a key session first; without the device layer none
// can be opened.
unsigned KGenKeyRequest(int, int, int, char*, int*) { return result::kNoUsableKey; }
