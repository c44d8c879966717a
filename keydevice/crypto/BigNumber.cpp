#include "keydevice/crypto/BigNumber.h"

#include "common/platform/Platform.h"

#include <cstring>

namespace keydevice::bignum {

namespace {
using Wide = std::uint64_t;
constexpr int kDigitBits = 32;
constexpr int kProductDigits = 2 * kMaxDigits + 1;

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
  Digit digits[kMaxDigits];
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

// remainder = number mod divisor. `number` has `length` digits and is used as
// work space: on return it is garbage and must be wiped by the caller.
void Remainder(Digit* remainder, int remainderDigits, Digit* number, int length,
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
  std::memset(remainder, 0, sizeof(Digit) * static_cast<std::size_t>(remainderDigits));
  for (int i = 0; i < n; ++i)
    remainder[i] = s ? (u[i] >> s) | (u[i + 1] << (kDigitBits - s)) : u[i];
  platform::SecureWipe(u, sizeof u);
}

using Accumulator = unsigned __int128;

// The sum of x[t] * y[t] for t below count: one column of a product, with
// one operand stored in reverse. The halves of the 64-bit products are summed
// apart (neither sum can overflow for 65 digits), which lets the compiler
// run the loop on vector lanes.
inline Accumulator ColumnSum(const Digit* x, const Digit* y, int count) {
  Wide lowHalves = 0;
  Wide highHalves = 0;
  for (int t = 0; t < count; ++t) {
    const Wide product = Wide{x[t]} * y[t];
    lowHalves += product & 0xFFFFFFFFu;
    highHalves += product >> kDigitBits;
  }
  return Accumulator{lowHalves} + (Accumulator{highHalves} << kDigitBits);
}

void Reversed(Digit* reversed, const Digit* number, int digits) {
  for (int i = 0; i < digits; ++i) reversed[i] = number[digits - 1 - i];
}

// Products column by column (product scanning): each column's partial
// products go into one wide accumulator, which keeps the carry chain out of
// the inner loop.
// `reversedWork` holds kMaxDigits digits; the caller wipes it.
void Multiply(Digit* product, const Digit* a, const Digit* b, int digits, Digit* reversedWork) {
  Digit* bReversed = reversedWork;
  Reversed(bReversed, b, digits);
  Accumulator column = 0;
  for (int k = 0; k < 2 * digits - 1; ++k) {
    const int first = k < digits ? 0 : k - digits + 1;
    const int last = k < digits ? k : digits - 1;
    column += ColumnSum(a + first, bReversed + (digits - 1 - k + first), last - first + 1);
    product[k] = static_cast<Digit>(column);
    column >>= kDigitBits;
  }
  product[2 * digits - 1] = static_cast<Digit>(column);
}

// As Multiply, with each cross product taken once and doubled.
void Square(Digit* product, const Digit* a, int digits, Digit* reversedWork) {
  Digit* aReversed = reversedWork;
  Reversed(aReversed, a, digits);
  Accumulator column = 0;
  for (int k = 0; k < 2 * digits - 1; ++k) {
    const int first = k < digits ? 0 : k - digits + 1;
    column += ColumnSum(a + first, aReversed + (digits - 1 - k + first), (k + 1) / 2 - first) << 1;
    if (k % 2 == 0) column += Wide{a[k / 2]} * a[k / 2];
    product[k] = static_cast<Digit>(column);
    column >>= kDigitBits;
  }
  product[2 * digits - 1] = static_cast<Digit>(column);
}

// r = r - n when r >= n (or when a carry digit says r is above the digits).
void SubtractModulusIfAbove(Digit* r, const Digit* n, int digits, Digit carry) {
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
  const Digit* modulus;
  int digits;
  Divisor divisor;
  Digit* scratch;  // kProductDigits
  Digit work[kMaxDigits];

  void Prepare() { PrepareDivisor(&divisor, modulus, digits); }
  void MultiplyMod(Digit* r, const Digit* a, const Digit* b) {
    if (a == b)
      Square(scratch, a, digits, work);
    else
      Multiply(scratch, a, b, digits, work);
    Remainder(r, digits, scratch, 2 * digits, divisor);
  }
  void One(Digit* r) {
    std::memset(scratch, 0, sizeof(Digit) * static_cast<std::size_t>(digits));
    scratch[0] = 1;
    Remainder(r, digits, scratch, digits, divisor);
  }
  void Enter(Digit* r, const Digit* a) {
    std::memcpy(r, a, sizeof(Digit) * static_cast<std::size_t>(digits));
  }
  void Leave(Digit* r, const Digit* a) { Enter(r, a); }
};

// Montgomery reduction for odd moduli (every RSA modulus): numbers are kept
// as x * R mod n with R = 2^(32 * digits), and a product is reduced by adding
// the multiple of n that clears its low half. Long division is needed only
// once, for R^2 mod n.
struct MontgomeryReducer {
  const Digit* modulus;
  int digits;
  Digit inverse;                  // -1 / n mod 2^32
  Digit rSquared[kMaxDigits];     // R^2 mod n
  Digit reversed[kMaxDigits];     // n, most significant digit first
  Digit* scratch;                 // kProductDigits
  Digit work[kMaxDigits];
  Digit quotientDigits[kMaxDigits];  // the m of the reduction

  void Prepare() {
    Digit x = modulus[0];  // n * x = 1 mod 8 for odd n; each step doubles the bits
    for (int i = 0; i < 4; ++i) x *= 2 - modulus[0] * x;
    inverse = 0 - x;
    Reversed(reversed, modulus, digits);
    Divisor divisor;
    PrepareDivisor(&divisor, modulus, digits);
    std::memset(scratch, 0, sizeof(Digit) * static_cast<std::size_t>(2 * digits + 1));
    scratch[2 * digits] = 1;
    Remainder(rSquared, digits, scratch, 2 * digits + 1, divisor);
    platform::SecureWipe(&divisor, sizeof divisor);
  }

  // r = t / R mod n for t < n * R, column by column.
  void Reduce(Digit* r, const Digit* t) {
    Digit* m = quotientDigits;
    Accumulator column = 0;
    for (int i = 0; i < digits; ++i) {
      column += t[i];
      column += ColumnSum(m, reversed + (digits - 1 - i), i);
      m[i] = static_cast<Digit>(column) * inverse;
      column += Wide{m[i]} * modulus[0];
      column >>= kDigitBits;
    }
    for (int i = digits; i < 2 * digits; ++i) {
      column += t[i];
      column += ColumnSum(m + (i - digits + 1), reversed, 2 * digits - 1 - i);
      r[i - digits] = static_cast<Digit>(column);
      column >>= kDigitBits;
    }
    SubtractModulusIfAbove(r, modulus, digits, static_cast<Digit>(column));
  }

  void MultiplyMod(Digit* r, const Digit* a, const Digit* b) {
    if (a == b)
      Square(scratch, a, digits, work);
    else
      Multiply(scratch, a, b, digits, work);
    Reduce(r, scratch);
  }
  void One(Digit* r) {  // R mod n
    std::memset(scratch, 0, sizeof(Digit) * static_cast<std::size_t>(2 * digits));
    std::memcpy(scratch, rSquared, sizeof(Digit) * static_cast<std::size_t>(digits));
    Reduce(r, scratch);
  }
  void Enter(Digit* r, const Digit* a) { MultiplyMod(r, a, rSquared); }
  void Leave(Digit* r, const Digit* a) {
    std::memset(scratch, 0, sizeof(Digit) * static_cast<std::size_t>(2 * digits));
    std::memcpy(scratch, a, sizeof(Digit) * static_cast<std::size_t>(digits));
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
  Digit powers[4][kMaxDigits];
  bool made[4] = {false, true, false, false};
  reducer.Enter(powers[1], base);
  Digit accumulator[kMaxDigits];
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
        std::memcpy(accumulator, powers[window], sizeof(Digit) * static_cast<std::size_t>(digits));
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
  Digit scratch[kProductDigits];
  if (modulus[0] & 1u) {
    MontgomeryReducer reducer{modulus, digits, 0, {}, {}, scratch, {}, {}};
    reducer.Prepare();
    Exponentiate(reducer, result, base, exponent, exponentDigits);
    platform::SecureWipe(&reducer, sizeof reducer);
  } else {
    DivisionReducer reducer{modulus, digits, {}, scratch, {}};
    reducer.Prepare();
    Exponentiate(reducer, result, base, exponent, exponentDigits);
    platform::SecureWipe(&reducer, sizeof reducer);
  }
  platform::SecureWipe(scratch, sizeof scratch);
}

}  // namespace keydevice::bignum
