// The cipher routines' own hex converters. Unlike the shared HexDecode they
// validate: every character must be a hexadecimal digit, either case.
#pragma once

#include <cstddef>

namespace keydevice {

bool IsHexText(const char* text, std::size_t length);

// Bytes that HexToBin makes of `length` digits: an odd last digit becomes the
// high nibble of one more byte.
constexpr std::size_t HexToBinSize(std::size_t length) { return (length + 1) / 2; }

// Decodes `length` digits into HexToBinSize(length) bytes. Returns that count,
// or -1 (nothing written) for a non-hex character or too small a buffer.
int HexToBin(const char* text, std::size_t length, unsigned char* output, std::size_t capacity);

// Writes 2 * count upper-case digits and a NUL.
void BinToHex(const unsigned char* bytes, std::size_t count, char* output);

}  // namespace keydevice
