// Unsigned big numbers for RSA public-key operations: arrays of 32-bit
// digits, least significant first, of fixed capacity on the stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice::bignum {

using Digit = std::uint32_t;

// 2048 bits and one digit of headroom.
inline constexpr int kMaxDigits = 65;

// Big-endian bytes to `digits` digits (zero-extended; bytes beyond the
// capacity are ignored from the most significant end). Returns false when
// non-zero bytes do not fit.
bool DecodeBigEndian(Digit* number, int digits, const unsigned char* bytes, std::size_t length);

// Writes exactly `length` big-endian bytes, leading zeros kept.
void EncodeBigEndian(unsigned char* bytes, std::size_t length, const Digit* number, int digits);

// -1, 0 or 1.
int Compare(const Digit* a, const Digit* b, int digits);

// base^exponent mod modulus. All of base, modulus and result have `digits`
// digits (1..kMaxDigits); the base must be below the modulus and the modulus
// non-zero. Left to right, two exponent bits at a time, with the powers 1, 2
// and 3 of the base. Products of an odd modulus (every RSA modulus) are
// reduced by Montgomery's method, of an even one by long division. The
// digits stay 32 bits wide; the product loops take them two at a time.
void ModExp(Digit* result, const Digit* base, const Digit* exponent, int exponentDigits,
            const Digit* modulus, int digits);

}  // namespace keydevice::bignum
