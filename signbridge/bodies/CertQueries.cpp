#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// Certificate queries need a key session, which this build cannot open yet.
unsigned KGetCertInfo(int, int, int, char*, int*) { return result::kNoUsableKey; }
