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

void Multiply(Digit* product, const Digit* a, const Digit* b, int digits) {
  std::memset(product, 0, sizeof(Digit) * static_cast<std::size_t>(2 * digits));
  for (int i = 0; i < digits; ++i) {
    if (a[i] == 0) continue;
    Wide carry = 0;
    for (int j = 0; j < digits; ++j) {
      const Wide t = Wide{a[i]} * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<Digit>(t);
      carry = t >> kDigitBits;
    }
    product[i + digits] = static_cast<Digit>(carry);
  }
}

// Cross products once, doubled, then the squares on the diagonal.
void Square(Digit* product, const Digit* a, int digits) {
  std::memset(product, 0, sizeof(Digit) * static_cast<std::size_t>(2 * digits));
  for (int i = 0; i < digits; ++i) {
    Wide carry = 0;
    for (int j = i + 1; j < digits; ++j) {
      const Wide t = Wide{a[i]} * a[j] + product[i + j] + carry;
      product[i + j] = static_cast<Digit>(t);
      carry = t >> kDigitBits;
    }
    product[i + digits] = static_cast<Digit>(carry);
  }
  Digit topBit = 0;
  for (int i = 0; i < 2 * digits; ++i) {
    const Digit next = product[i] >> (kDigitBits - 1);
    product[i] = (product[i] << 1) | topBit;
    topBit = next;
  }
  Wide carry = 0;
  for (int i = 0; i < digits; ++i) {
    const Wide t = Wide{a[i]} * a[i] + product[2 * i] + carry;
    product[2 * i] = static_cast<Digit>(t);
    const Wide high = Wide{product[2 * i + 1]} + (t >> kDigitBits);
    product[2 * i + 1] = static_cast<Digit>(high);
    carry = high >> kDigitBits;
  }
}

void ModMultiply(Digit* result, const Digit* a, const Digit* b, int digits,
                 const Divisor& divisor) {
  Digit product[kProductDigits];
  if (a == b)
    Square(product, a, digits);
  else
    Multiply(product, a, b, digits);
  Remainder(result, digits, product, 2 * digits, divisor);
  platform::SecureWipe(product, sizeof product);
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

bool IsZero(const Digit* number, int digits) { return SignificantDigits(number, digits) == 0; }

void ModExp(Digit* result, const Digit* base, const Digit* exponent, int exponentDigits,
            const Digit* modulus, int digits) {
  Divisor divisor;
  PrepareDivisor(&divisor, modulus, digits);

  // powers[k] = base^k mod modulus for the 2-bit windows; squares and cubes
  // are made only when a window needs them.
  Digit powers[4][kMaxDigits] = {};
  bool made[4] = {true, true, false, false};
  powers[0][0] = 1;
  std::memcpy(powers[1], base, sizeof(Digit) * static_cast<std::size_t>(digits));

  Digit accumulator[kMaxDigits] = {};
  accumulator[0] = 1;
  Remainder(accumulator, digits, accumulator, digits, divisor);  // 1 mod m (0 when m is 1)
  bool started = false;

  const int significant = SignificantDigits(exponent, exponentDigits);
  for (int i = significant - 1; i >= 0; --i) {
    const Digit word = exponent[i];
    for (int shift = kDigitBits - 2; shift >= 0; shift -= 2) {
      const unsigned window = (word >> shift) & 3u;
      if (started) {
        ModMultiply(accumulator, accumulator, accumulator, digits, divisor);
        ModMultiply(accumulator, accumulator, accumulator, digits, divisor);
      }
      if (window == 0) continue;
      if (!made[window]) {
        if (!made[2]) {
          ModMultiply(powers[2], powers[1], powers[1], digits, divisor);
          made[2] = true;
        }
        if (window == 3) {
          ModMultiply(powers[3], powers[2], powers[1], digits, divisor);
          made[3] = true;
        }
      }
      if (started) {
        ModMultiply(accumulator, accumulator, powers[window], digits, divisor);
      } else {
        // Squarings of 1 are skipped; the first window just loads its power.
        std::memcpy(accumulator, powers[window], sizeof(Digit) * static_cast<std::size_t>(digits));
        started = true;
      }
    }
  }
  std::memcpy(result, accumulator, sizeof(Digit) * static_cast<std::size_t>(digits));
  platform::SecureWipe(accumulator, sizeof accumulator);
  platform::SecureWipe(powers, sizeof powers);
  platform::SecureWipe(&divisor, sizeof divisor);
}

}  // namespace keydevice::bignum
