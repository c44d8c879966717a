// The PIN block that stands for a PIN on the wire: the CBC-MAC of the PIN
// bytes (zero initial value) under the system's PinBlockKey.
#pragma once

#include <cstddef>

namespace keydevice {

inline constexpr int kPinBlockTextLength = 16;

// Writes the block as 16 hex digits and a NUL (output holds 17 characters)
// and sets *outLength to 16; returns 1. An empty or missing PIN, or a missing
// output, gives 0 with *outLength 0 when it can be set.
int PinBlock(const unsigned char* pin, std::size_t length, char* output, int* outLength);

}  // namespace keydevice
