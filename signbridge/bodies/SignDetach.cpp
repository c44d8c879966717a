#include "signbridge/bodies/Bodies.h"

#include "signbridge/ResultCodes.h"

// Signing through the CSP is not part of this build yet: every request fails,
// so no caller ever receives a signature that was not made.
unsigned KSignDetach(const char*, int, int, int, const unsigned char*, unsigned int, char*,
                     unsigned int*) {
  return result::kSignFailed;
}
