// Hex text as it crosses the system's interfaces: upper-case digits, two per
// byte, most significant nibble first, NUL-terminated.
#pragma once

#include <cstddef>

// Writes 2 * count digits and a NUL; returns 2 * count.
int HexEncode(char* output, const unsigned char* bytes, std::size_t count);

// Converts digit pairs without validation (see HexText.cpp for the exact
// arithmetic). Writes ((length - 1) / 2) + 1 bytes for a non-zero length; an
// odd length takes the terminating NUL as the last low digit. Returns
// length / 2.
int HexDecode(unsigned char* output, const char* text, int length);

// Reverses in place: CryptoAPI's little-endian numbers to DER's big-endian.
void ReverseBytes(unsigned char* buffer, std::size_t length);
