// The operating system's cryptographic random source.
#pragma once

#include <cstddef>

namespace platform {

// Fills the buffer from the system generator (CryptoAPI on Windows). Returns
// false, leaving the buffer in an unspecified state, when the source is
// unavailable; the caller then falls back to its own pool.
bool FillSystemRandom(unsigned char* output, std::size_t length);

}  // namespace platform
