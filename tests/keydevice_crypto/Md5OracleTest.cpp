// MD5 and the random pool's MD5 arithmetic against OpenSSL.
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/Md5.h"
#include "keydevice/crypto/RandomPool.h"

#include "HexBytes.h"
#include "OpenSslOracle.h"

#include <gtest/gtest.h>

#include <random>

namespace {
using oracle::Bytes;
using testhex::Hex;

// Lengths 0 to 300 cross the 64-byte block boundary several times, as well as the 56-byte point
// past which the length field no longer fits in the last block.
TEST(Md5AgainstOpenSsl, EveryLengthAroundTheBlockBoundaries) {
  std::mt19937 generator(7);
  for (std::size_t length = 0; length <= 300; ++length) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<unsigned char>(generator());
    keydevice::Md5Context context;
    keydevice::Md5Init(&context);
    // Uneven pieces: 1, 2, 3... bytes.
    std::size_t offset = 0;
    // Pieces grow as 1, 2, 3 and so on, and the last one is clipped to what remains; for example,
    // length 10 is fed as 1, 2, 3, 4.
    for (std::size_t piece = 1; offset < length; ++piece) {
      const std::size_t take = std::min(piece, length - offset);
      keydevice::Md5Update(&context, data.data() + offset, take);
      offset += take;
    }
    unsigned char digest[keydevice::kMd5DigestBytes];
    keydevice::Md5Final(&context, digest);
    ASSERT_EQ(Hex(digest, sizeof digest), Hex(oracle::Md5(data))) << "length " << length;
  }
}

using Counter = unsigned __int128;

// Reads a 16-byte digest as one big-endian 128-bit number, so the pool's byte-wise addition can be
// checked with native arithmetic.
Counter FromBigEndian(const Bytes& bytes) {
  Counter value = 0;
  for (unsigned char b : bytes) value = (value << 8) | b;
  return value;
}

// The inverse of FromBigEndian: byte 15 gets the lowest 8 bits, and the output is always 16 bytes.
Bytes ToBigEndian(Counter value) {
  Bytes bytes(16);
  for (int i = 15; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
  return bytes;
}

// The state is the 128-bit sum of the seeds' digests; output blocks are the
// digests of the state, state + 1, ...
TEST(RandomPoolAgainstOpenSsl, StateSumsSeedDigestsAndOutputHashesTheCounter) {
  Bytes first(300, 0x11);
  Bytes second(212, 0xEE);
  keydevice::RandomPool pool;
  keydevice::RandomPoolInit(&pool);
  keydevice::RandomPoolUpdate(&pool, first.data(), first.size());
  keydevice::RandomPoolUpdate(&pool, second.data(), second.size());

  // unsigned __int128 wraps modulo 2^128, which matches a sum that drops its final carry.
  const Counter state = FromBigEndian(oracle::Md5(first)) + FromBigEndian(oracle::Md5(second));
  EXPECT_EQ(Hex(pool.state, 16), Hex(ToBigEndian(state)));

  unsigned char out[40];
  ASSERT_EQ(keydevice::RandomPoolGenerate(&pool, out, sizeof out), keydevice::kCryptoOk);
  Bytes expected;
  // 40 bytes need three 16-byte blocks, from state, state + 1 and state + 2. The resize below cuts
  // the third block to 8 bytes.
  for (Counter i = 0; i < 3; ++i) {
    const Bytes block = oracle::Md5(ToBigEndian(state + i));
    expected.insert(expected.end(), block.begin(), block.end());
  }
  expected.resize(sizeof out);
  EXPECT_EQ(Hex(out, sizeof out), Hex(expected));
}

// A sum that overflows 128 bits wraps, the carry running from the last byte
// towards the first.
TEST(RandomPoolAgainstOpenSsl, StateAdditionCarriesAndWraps) {
  keydevice::RandomPool pool;
  keydevice::RandomPoolInit(&pool);
  // An all-ones state is 2^128 - 1, so adding the seed's digest d wraps the state to d - 1.
  for (auto& b : pool.state) b = 0xFF;
  const Bytes seed = {'x'};
  keydevice::RandomPoolUpdate(&pool, seed.data(), seed.size());
  EXPECT_EQ(Hex(pool.state, 16), Hex(ToBigEndian(FromBigEndian(oracle::Md5(seed)) - 1)));
}

}  // namespace
