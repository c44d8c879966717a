// Random bytes for session keys, padding and the PIN dialogs' masks.
#pragma once

#include <cstddef>

namespace keydevice {

// Fills the buffer from the system's random source (CryptoAPI on Windows);
// where that fails, from a random pool seeded from the clock. A null buffer
// or zero length does nothing.
void GenRandom(std::size_t length, unsigned char* output);

}  // namespace keydevice
