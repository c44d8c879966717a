#include "keydevice/crypto/BigNumber.h"

#include "common/platform/Platform.h"

#include <bit>
#include <cstring>

namespace keydevice::bignum {

namespace {
using Wide = std::uint64_t;
#if defined(__SIZEOF_INT128__)
using DoubleWide = unsigned __int128;
#else
// Targets without a 128-bit integer (32-bit Windows): what the products
// below do with one. A product is only ever taken of a value below 2^64.
struct DoubleWide {
  Wide low = 0;
  Wide high = 0;
  constexpr DoubleWide(Wide value) : low(value) {}
  constexpr DoubleWide(Wide lowPart, Wide highPart) : low(lowPart), high(highPart) {}
  friend constexpr DoubleWide operator*(DoubleWide a, Wide b) {
    const Wide a0 = a.low & 0xFFFFFFFFu, a1 = a.low >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const Wide p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const Wide middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return DoubleWide((p00 & 0xFFFFFFFFu) | (middle << 32), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32));
  }
  friend constexpr DoubleWide operator+(DoubleWide a, Wide b) {
    const Wide low = a.low + b;
    return DoubleWide(low, a.high + (low < b ? 1 : 0));
  }
  // Only the shift by a whole 64-bit half occurs.
  constexpr DoubleWide operator>>(int) const { return DoubleWide(high); }
  explicit constexpr operator Wide() const { return low; }
};
static_assert(static_cast<Wide>((DoubleWide(~Wide{0}) * ~Wide{0}) >> 64) == ~Wide{0} - 1);
static_assert(static_cast<Wide>(DoubleWide(~Wide{0}) * ~Wide{0}) == 1);
static_assert(static_cast<Wide>((DoubleWide(~Wide{0}) + Wide{2}) >> 64) == 1);
#endif
constexpr int kDigitBits = 32;
constexpr int kWideBits = 64;

// Working numbers have an even number of digits (an odd count gets a zero
// digit on top), so that the inner loops can take the digits two at a time:
// one 64-bit multiplication does the work of four 32-bit ones.
constexpr int kWorkDigits = kMaxDigits + 1;
constexpr int kProductDigits = 2 * kWorkDigits + 1;

// Digits 2i and 2i + 1 as one 64-bit value, and back. On a little-endian
// machine that is one 64-bit load or store, which compilers do not always
// see for themselves.
inline Wide Pair(const Digit* number, int i) {
  if constexpr (std::endian::native == std::endian::little) {
    Wide value;
    std::memcpy(&value, number + 2 * i, sizeof value);
    return value;
  } else {
    return Wide{number[2 * i]} | (Wide{number[2 * i + 1]} << kDigitBits);
  }
}
inline void SetPair(Digit* number, int i, Wide value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(number + 2 * i, &value, sizeof value);
  } else {
    number[2 * i] = static_cast<Digit>(value);
    number[2 * i + 1] = static_cast<Digit>(value >> kDigitBits);
  }
}

inline void Clear(Digit* number, int digits) {
  std::memset(number, 0, sizeof(Digit) * static_cast<std::size_t>(digits));
}
inline void Copy(Digit* to, const Digit* from, int digits) {
  std::memcpy(to, from, sizeof(Digit) * static_cast<std::size_t>(digits));
}

int SignificantDigits(const Digit* number, int digits) {
  while (digits > 0 && number[digits - 1] == 0) --digits;
  return digits;
}

int LeadingZeroBits(Digit value) {
  int count = 0;
  for (Digit mask = 0x80000000u; mask && !(value & mask); mask >>= 1) ++count;
  return count;
}

// The modulus shifted left until its top digit's top bit is set, as long
// division wants it; `shift` tells by how many bits.
struct Divisor {
  Digit digits[kWorkDigits];
  int length;  // significant digits
  int shift;
};

void PrepareDivisor(Divisor* divisor, const Digit* modulus, int digits) {
  divisor->length = SignificantDigits(modulus, digits);
  divisor->shift = LeadingZeroBits(modulus[divisor->length - 1]);
  const int s = divisor->shift;
  for (int i = divisor->length - 1; i > 0; --i)
    divisor->digits[i] = s ? (modulus[i] << s) | (modulus[i - 1] >> (kDigitBits - s)) : modulus[i];
  divisor->digits[0] = modulus[0] << s;
}

// remainder = number mod divisor, by long division. `number` has `length`
// digits (at most kProductDigits) and is left untouched.
void Remainder(Digit* remainder, int remainderDigits, const Digit* number, int length,
               const Divisor& divisor) {
  const int n = divisor.length;
  const int s = divisor.shift;
  const Digit* v = divisor.digits;
  // Normalise the dividend into u with one more digit on top.
  Digit u[kProductDigits + 1];
  u[length] = s ? number[length - 1] >> (kDigitBits - s) : 0;
  for (int i = length - 1; i > 0; --i)
    u[i] = s ? (number[i] << s) | (number[i - 1] >> (kDigitBits - s)) : number[i];
  u[0] = number[0] << s;

  if (n == 1) {
    Wide rest = 0;
    for (int i = length; i >= 0; --i) rest = ((rest << kDigitBits) | u[i]) % v[0];
    u[0] = static_cast<Digit>(rest);
    u[1] = 0;
  } else {
    for (int j = length - n; j >= 0; --j) {
      const Wide top = (Wide{u[j + n]} << kDigitBits) | u[j + n - 1];
      Wide quotient = top / v[n - 1];
      Wide rest = top % v[n - 1];
      while (quotient > 0xFFFFFFFFu ||
             quotient * v[n - 2] > ((rest << kDigitBits) | u[j + n - 2])) {
        --quotient;
        rest += v[n - 1];
        if (rest > 0xFFFFFFFFu) break;
      }
      Wide carry = 0;
      Wide borrow = 0;
      for (int i = 0; i < n; ++i) {
        const Wide product = quotient * v[i] + carry;
        carry = product >> kDigitBits;
        const Wide subtrahend = (product & 0xFFFFFFFFu) + borrow;
        const Digit before = u[i + j];
        u[i + j] = static_cast<Digit>(before - subtrahend);
        borrow = before < subtrahend ? 1 : 0;
      }
      const Wide subtrahend = carry + borrow;
      const Digit before = u[j + n];
      u[j + n] = static_cast<Digit>(before - subtrahend);
      if (before < subtrahend) {
        // The estimate was one too large: add the divisor back.
        Wide sum = 0;
        for (int i = 0; i < n; ++i) {
          sum += Wide{u[i + j]} + v[i];
          u[i + j] = static_cast<Digit>(sum);
          sum >>= kDigitBits;
        }
        u[j + n] = static_cast<Digit>(u[j + n] + sum);
      }
    }
  }
  // Undo the normalisation on the n remainder digits.
  Clear(remainder, remainderDigits);
  for (int i = 0; i < n; ++i)
    remainder[i] = s ? (u[i] >> s) | (u[i + 1] << (kDigitBits - s)) : u[i];
  platform::SecureWipe(u, sizeof u);
}

// The products below scan operands row by row: each row adds one 64-bit
// multiple of the other operand, and a 128-bit sum holds a product, the
// digit pair it lands on and the carry without overflowing.

// product (2 * pairs pairs) = a * b (pairs pairs each).
void Multiply(Digit* product, const Digit* a, const Digit* b, int pairs) {
  Clear(product, 4 * pairs);
  for (int i = 0; i < pairs; ++i) {
    const Wide multiplier = Pair(b, i);
    Wide carry = 0;
    for (int j = 0; j < pairs; ++j) {
      const DoubleWide sum = DoubleWide{Pair(a, j)} * multiplier + Pair(product, i + j) + carry;
      SetPair(product, i + j, static_cast<Wide>(sum));
      carry = static_cast<Wide>(sum >> kWideBits);
    }
    SetPair(product, i + pairs, carry);
  }
}

// As Multiply with b = a: each cross product is taken once, the sum doubled,
// and the squares of the pairs added.
void Square(Digit* product, const Digit* a, int pairs) {
  Clear(product, 4 * pairs);
  for (int i = 0; i + 1 < pairs; ++i) {
    const Wide multiplier = Pair(a, i);
    Wide carry = 0;
    for (int j = i + 1; j < pairs; ++j) {
      const DoubleWide sum = DoubleWide{Pair(a, j)} * multiplier + Pair(product, i + j) + carry;
      SetPair(product, i + j, static_cast<Wide>(sum));
      carry = static_cast<Wide>(sum >> kWideBits);
    }
    SetPair(product, i + pairs, carry);
  }
  Wide shiftedOut = 0;
  Wide carry = 0;
  for (int i = 0; i < pairs; ++i) {
    const DoubleWide square = DoubleWide{Pair(a, i)} * Pair(a, i);
    const Wide low = Pair(product, 2 * i);
    const Wide high = Pair(product, 2 * i + 1);
    DoubleWide sum = DoubleWide{(low << 1) | shiftedOut} + static_cast<Wide>(square) + carry;
    SetPair(product, 2 * i, static_cast<Wide>(sum));
    sum = DoubleWide{(high << 1) | (low >> (kWideBits - 1))} +
          static_cast<Wide>(square >> kWideBits) + static_cast<Wide>(sum >> kWideBits);
    SetPair(product, 2 * i + 1, static_cast<Wide>(sum));
    carry = static_cast<Wide>(sum >> kWideBits);
    shiftedOut = high >> (kWideBits - 1);
  }
}

// r = r - n when r >= n (or when a carry says r is above its digits).
void SubtractModulusIfAbove(Digit* r, const Digit* n, int digits, Wide carry) {
  if (!carry && Compare(r, n, digits) < 0) return;
  Wide borrow = 0;
  for (int i = 0; i < digits; ++i) {
    const Wide difference = Wide{r[i]} - n[i] - borrow;
    r[i] = static_cast<Digit>(difference);
    borrow = (difference >> kDigitBits) & 1u;
  }
}

// Reduction by long division; serves every modulus.
struct DivisionReducer {
  const Digit* modulus;  // kWorkDigits, zero above the caller's digits
  int digits;            // even
  Divisor divisor;
  Digit* scratch;  // kProductDigits

  void Prepare() { PrepareDivisor(&divisor, modulus, digits); }
  void MultiplyMod(Digit* r, const Digit* a, const Digit* b) {
    if (a == b)
      Square(scratch, a, digits / 2);
    else
      Multiply(scratch, a, b, digits / 2);
    Remainder(r, digits, scratch, 2 * digits, divisor);
  }
  void One(Digit* r) {
    Clear(scratch, digits);
    scratch[0] = 1;
    Remainder(r, digits, scratch, digits, divisor);
  }
  void Enter(Digit* r, const Digit* a) { Copy(r, a, digits); }
  void Leave(Digit* r, const Digit* a) { Copy(r, a, digits); }
};

// Montgomery reduction for odd moduli (every RSA modulus): numbers are kept
// as x * R mod n with R = 2^(32 * digits), and a product is reduced by adding
// the multiple of n that clears its low half, 64 bits per row. Long division
// is needed only to bring the base in (a * R mod n).
struct MontgomeryReducer {
  const Digit* modulus;  // kWorkDigits, zero above the caller's digits
  int digits;            // even
  Wide inverse;          // -1 / n mod 2^64
  Divisor divisor;
  Digit* scratch;  // kProductDigits

  void Prepare() {
    const Wide low = Pair(modulus, 0);
    Wide x = low;  // n * x = 1 mod 8 for odd n; each step doubles the bits
    for (int i = 0; i < 5; ++i) x *= 2 - low * x;
    inverse = 0 - x;
    PrepareDivisor(&divisor, modulus, digits);
  }

  // r = t / R mod n for t < n * R of 2 * digits digits; t is overwritten.
  void Reduce(Digit* r, Digit* t) {
    // Locals, not members: stores into t must not make the compiler reload them.
    const Digit* const n = modulus;
    const Wide minusInverse = inverse;
    const int pairs = digits / 2;
    Wide overflow = 0;
    for (int i = 0; i < pairs; ++i) {
      const Wide multiplier = Pair(t, i) * minusInverse;
      Wide carry = 0;
      for (int j = 0; j < pairs; ++j) {
        const DoubleWide sum = DoubleWide{Pair(n, j)} * multiplier + Pair(t, i + j) + carry;
        SetPair(t, i + j, static_cast<Wide>(sum));
        carry = static_cast<Wide>(sum >> kWideBits);
      }
      const DoubleWide top = DoubleWide{Pair(t, i + pairs)} + carry + overflow;
      SetPair(t, i + pairs, static_cast<Wide>(top));
      overflow = static_cast<Wide>(top >> kWideBits);
    }
    Copy(r, t + digits, digits);
    SubtractModulusIfAbove(r, n, digits, overflow);
  }

  void MultiplyMod(Digit* r, const Digit* a, const Digit* b) {
    if (a == b)
      Square(scratch, a, digits / 2);
    else
      Multiply(scratch, a, b, digits / 2);
    Reduce(r, scratch);
  }
  void One(Digit* r) {  // R mod n
    Clear(scratch, digits + 1);
    scratch[digits] = 1;
    Remainder(r, digits, scratch, digits + 1, divisor);
  }
  void Enter(Digit* r, const Digit* a) {  // a * R mod n
    Clear(scratch, digits);
    Copy(scratch + digits, a, digits);
    Remainder(r, digits, scratch, 2 * digits, divisor);
  }
  void Leave(Digit* r, const Digit* a) {
    Copy(scratch, a, digits);
    Clear(scratch + digits, digits);
    Reduce(r, scratch);
  }
};

// Left to right over the exponent, two bits at a time, with the powers 1, 2
// and 3 of the base; squares and cubes are made only when a window needs
// them, and squarings of the initial 1 are skipped.
template <typename Reducer>
void Exponentiate(Reducer& reducer, Digit* result, const Digit* base, const Digit* exponent,
                  int exponentDigits) {
  const int digits = reducer.digits;
  Digit powers[4][kWorkDigits];
  bool made[4] = {false, true, false, false};
  reducer.Enter(powers[1], base);
  Digit accumulator[kWorkDigits];
  bool started = false;

  for (int i = SignificantDigits(exponent, exponentDigits) - 1; i >= 0; --i) {
    for (int shift = kDigitBits - 2; shift >= 0; shift -= 2) {
      const unsigned window = (exponent[i] >> shift) & 3u;
      if (started) {
        reducer.MultiplyMod(accumulator, accumulator, accumulator);
        reducer.MultiplyMod(accumulator, accumulator, accumulator);
      }
      if (window == 0) continue;
      if (window >= 2 && !made[2]) {
        reducer.MultiplyMod(powers[2], powers[1], powers[1]);
        made[2] = true;
      }
      if (window == 3 && !made[3]) {
        reducer.MultiplyMod(powers[3], powers[2], powers[1]);
        made[3] = true;
      }
      if (started) {
        reducer.MultiplyMod(accumulator, accumulator, powers[window]);
      } else {
        Copy(accumulator, powers[window], digits);
        started = true;
      }
    }
  }
  if (!started) reducer.One(accumulator);  // a zero exponent
  reducer.Leave(result, accumulator);
  platform::SecureWipe(accumulator, sizeof accumulator);
  platform::SecureWipe(powers, sizeof powers);
}
}  // namespace

bool DecodeBigEndian(Digit* number, int digits, const unsigned char* bytes, std::size_t length) {
  std::memset(number, 0, sizeof(Digit) * static_cast<std::size_t>(digits));
  bool fits = true;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t position = length - 1 - i;  // byte i counted from the least significant end
    const std::size_t digit = i / 4;
    if (digit >= static_cast<std::size_t>(digits)) {
      if (bytes[position] != 0) fits = false;
      continue;
    }
    number[digit] |= Digit{bytes[position]} << (8 * (i % 4));
  }
  return fits;
}

void EncodeBigEndian(unsigned char* bytes, std::size_t length, const Digit* number, int digits) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t digit = i / 4;
    bytes[length - 1 - i] = digit < static_cast<std::size_t>(digits)
                                ? static_cast<unsigned char>(number[digit] >> (8 * (i % 4)))
                                : 0;
  }
}

int Compare(const Digit* a, const Digit* b, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

void ModExp(Digit* result, const Digit* base, const Digit* exponent, int exponentDigits,
            const Digit* modulus, int digits) {
  // Even-sized copies, the top digit zero for an odd size.
  const int workDigits = digits + (digits & 1);
  Digit n[kWorkDigits];
  Digit a[kWorkDigits];
  Digit r[kWorkDigits];
  Clear(n, kWorkDigits);
  Clear(a, kWorkDigits);
  Copy(n, modulus, digits);
  Copy(a, base, digits);
  Digit scratch[kProductDigits];
  if (modulus[0] & 1u) {
    MontgomeryReducer reducer{n, workDigits, 0, {}, scratch};
    reducer.Prepare();
    Exponentiate(reducer, r, a, exponent, exponentDigits);
    platform::SecureWipe(&reducer, sizeof reducer);
  } else {
    DivisionReducer reducer{n, workDigits, {}, scratch};
    reducer.Prepare();
    Exponentiate(reducer, r, a, exponent, exponentDigits);
    platform::SecureWipe(&reducer, sizeof reducer);
  }
  Copy(result, r, digits);
  platform::SecureWipe(scratch, sizeof scratch);
  platform::SecureWipe(a, sizeof a);
  platform::SecureWipe(r, sizeof r);
}

}  // namespace keydevice::bignum
