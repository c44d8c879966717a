// The PIN block of a session's key. Keys with file 00EF compare the block
// (the PinBlock MAC) itself; keys without it compare the ASCII codes of its
// first eight hex digits.
#pragma once

#include <cstddef>

#include "keydevice/apdu/KeyHandle.h"

namespace keydevice {

// 16 hex digits and a NUL.
inline constexpr std::size_t kPinBlockTextCapacity = 17;

enum class PinBlockForm { Mac, Ascii };

// Asks the key for file 00EF (the caller holds the key lock).
PinBlockForm PinBlockFormOf(KeyHandle* key);

// The block of the PIN in the given form; false for an empty PIN (block
// left empty).
bool FormPinBlock(const unsigned char* pin, std::size_t length, PinBlockForm form,
                  char (&block)[kPinBlockTextCapacity]);

}  // namespace keydevice
