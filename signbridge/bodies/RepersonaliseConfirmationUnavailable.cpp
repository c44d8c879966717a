// Stand-in for builds whose pinui has no on-key confirmation dialog yet:
// the dialog cannot be created, so a key that waits for its button is not
// re-personalised.
#include "signbridge/bodies/RepersonaliseConfirmation.h"

std::intptr_t ConfirmRepersonalisationOnKey(keydevice::KeySession*, std::uint32_t) { return -1; }
