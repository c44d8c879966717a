/*
 * Implements MD5 as a streaming hash. Md5Init loads the initial chaining state, Md5Update buffers
 * input and passes each full 64-byte block to Transform, and Md5Final appends the padding and the
 * bit length through Md5Update itself before writing the little-endian digest. The byte count
 * lives only in bitCount, and both Update and Final derive from it how many bytes sit in the
 * buffer. Md5Final wipes the context, so the context must be initialised again with Md5Init before
 * it is reused.
 */
#include "keydevice/crypto/Md5.h"

#include "common/platform/Platform.h"

#include <cstring>

namespace keydevice {

namespace {
// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr std::uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, one row for each round of 16 steps, cycling every four steps.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Callers pass only the values 4 to 23 listed in kShifts, so neither shift reaches 32.
inline std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

inline std::uint32_t LoadLittleEndian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

inline void StoreLittleEndian(std::uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void Transform(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // One MD5 step: it adds the round function, the message word and the table constant into w,
  // rotates the sum, then adds the neighbouring word z.
  auto step = [](std::uint32_t& w, std::uint32_t f, std::uint32_t z, std::uint32_t word,
                 std::uint32_t t, int s) { w = z + RotateLeft(w + f + word + t, s); };
  for (int i = 0; i < 16; i += 4) {
    step(a, (b & c) | (~b & d), b, x[i], kSineTable[i], kShifts[0][0]);
    step(d, (a & b) | (~a & c), a, x[i + 1], kSineTable[i + 1], kShifts[0][1]);
    step(c, (d & a) | (~d & b), d, x[i + 2], kSineTable[i + 2], kShifts[0][2]);
    step(b, (c & d) | (~c & a), c, x[i + 3], kSineTable[i + 3], kShifts[0][3]);
  }
  // Round 2 uses message word (5k+1) mod 16 for step k; substituting i+1, i+2 and i+3 for k gives
  // the offsets 6, 11 and 16.
  for (int i = 16; i < 32; i += 4) {
    step(a, (b & d) | (c & ~d), b, x[(5 * i + 1) % 16], kSineTable[i], kShifts[1][0]);
    step(d, (a & c) | (b & ~c), a, x[(5 * i + 6) % 16], kSineTable[i + 1], kShifts[1][1]);
    step(c, (d & b) | (a & ~b), d, x[(5 * i + 11) % 16], kSineTable[i + 2], kShifts[1][2]);
    step(b, (c & a) | (d & ~a), c, x[(5 * i + 16) % 16], kSineTable[i + 3], kShifts[1][3]);
  }
  // Round 3 uses (3k+5) mod 16 and round 4 uses 7k mod 16, each expanded per step in the same way.
  for (int i = 32; i < 48; i += 4) {
    step(a, b ^ c ^ d, b, x[(3 * i + 5) % 16], kSineTable[i], kShifts[2][0]);
    step(d, a ^ b ^ c, a, x[(3 * i + 8) % 16], kSineTable[i + 1], kShifts[2][1]);
    step(c, d ^ a ^ b, d, x[(3 * i + 11) % 16], kSineTable[i + 2], kShifts[2][2]);
    step(b, c ^ d ^ a, c, x[(3 * i + 14) % 16], kSineTable[i + 3], kShifts[2][3]);
  }
  for (int i = 48; i < 64; i += 4) {
    step(a, c ^ (b | ~d), b, x[(7 * i) % 16], kSineTable[i], kShifts[3][0]);
    step(d, b ^ (a | ~c), a, x[(7 * i + 7) % 16], kSineTable[i + 1], kShifts[3][1]);
    step(c, a ^ (d | ~b), d, x[(7 * i + 14) % 16], kSineTable[i + 2], kShifts[3][2]);
    step(b, d ^ (c | ~a), c, x[(7 * i + 21) % 16], kSineTable[i + 3], kShifts[3][3]);
  }
  // Feed-forward: the block's result is added to the incoming state rather than replacing it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  platform::SecureWipe(x, sizeof x);
}
}  // namespace

void Md5Init(Md5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bitCount = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void Md5Update(Md5Context* context, const unsigned char* data, std::size_t length) {
  if (!data || length == 0) return;
  // The number of bytes already buffered is the total byte count mod 64, read before the count is
  // raised. Example: after 80 bytes, 16 are buffered, so up to 48 more complete the block.
  std::size_t buffered = static_cast<std::size_t>((context->bitCount >> 3) & 63);
  context->bitCount += static_cast<std::uint64_t>(length) << 3;
  if (buffered) {
    const std::size_t take = length < 64 - buffered ? length : 64 - buffered;
    std::memcpy(context->buffer + buffered, data, take);
    data += take;
    length -= take;
    buffered += take;
    // Input too short to fill the buffer stays there until the next call.
    if (buffered < 64) return;
    Transform(context->state, context->buffer);
  }
  // Whole blocks are hashed directly from the caller's data, without copying.
  for (; length >= 64; data += 64, length -= 64) Transform(context->state, data);
  if (length) std::memcpy(context->buffer, data, length);
}

void Md5Final(Md5Context* context, unsigned char digest[kMd5DigestBytes]) {
  unsigned char lengthBytes[8];
  // The length is captured before padding, because the Md5Update calls below raise bitCount.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<unsigned char>(context->bitCount >> (8 * i));
  const std::size_t buffered = static_cast<std::size_t>((context->bitCount >> 3) & 63);
  static constexpr unsigned char kPadding[64] = {0x80};
  // Pads so that the buffered bytes plus the padding come to 56 mod 64, leaving room for the 8
  // length bytes. Example: 10 buffered bytes take 46 padding bytes and finish one block; 60
  // buffered bytes take 60 and reach 120, which is two blocks once the length is added.
  const std::size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
  Md5Update(context, kPadding, padLength);
  Md5Update(context, lengthBytes, sizeof lengthBytes);
  for (int i = 0; i < 4; ++i) StoreLittleEndian(context->state[i], digest + 4 * i);
  platform::SecureWipe(context, sizeof *context);
}

void Md5Digest(const unsigned char* data, std::size_t length, unsigned char digest[kMd5DigestBytes]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Md5Final(&context, digest);
}

}  // namespace keydevice
