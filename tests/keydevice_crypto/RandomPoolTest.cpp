// The random pool's seed accounting, refusal before seeding, clock seeding
// and the pseudo-DES mix of the clock value.
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/RandomPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using keydevice::RandomPool;

TEST(RandomPool, RefusesOutputBeforeSeeding) {
  RandomPool pool;
  keydevice::RandomPoolInit(&pool);
  EXPECT_EQ(pool.bytesNeeded, 512u);
  unsigned char out[8];
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(keydevice::RandomPoolGenerate(&pool, out, sizeof out), keydevice::kRandomPoolNotSeeded);
  for (unsigned char b : out) EXPECT_EQ(b, 0xAB);

  // 511 bytes of seed are still one short.
  unsigned char seed[511] = {};
  keydevice::RandomPoolUpdate(&pool, seed, sizeof seed);
  EXPECT_EQ(pool.bytesNeeded, 1u);
  EXPECT_EQ(keydevice::RandomPoolGenerate(&pool, out, sizeof out), keydevice::kRandomPoolNotSeeded);

  keydevice::RandomPoolUpdate(&pool, seed, 7);  // more than remains: counts down to zero
  EXPECT_EQ(pool.bytesNeeded, 0u);
  EXPECT_EQ(keydevice::RandomPoolGenerate(&pool, out, sizeof out), keydevice::kCryptoOk);
}

TEST(RandomPool, ClockSeedingCompletesTheSeed) {
  RandomPool pool;
  keydevice::RandomPoolSeedFromClock(&pool);
  EXPECT_EQ(pool.bytesNeeded, 0u);
  unsigned char zero[16] = {};
  EXPECT_NE(std::memcmp(pool.state, zero, sizeof zero), 0);
  unsigned char out[40];
  EXPECT_EQ(keydevice::RandomPoolGenerate(&pool, out, sizeof out), keydevice::kCryptoOk);
}

// Output drawn in pieces equals output drawn at once: the unread part of a
// block carries over between calls.
TEST(RandomPool, PiecewiseOutputContinuesTheStream) {
  RandomPool a;
  keydevice::RandomPoolInit(&a);
  unsigned char seed[512];
  for (int i = 0; i < 512; ++i) seed[i] = static_cast<unsigned char>(i * 7);
  keydevice::RandomPoolUpdate(&a, seed, sizeof seed);
  RandomPool b = a;

  unsigned char whole[37];
  unsigned char pieces[37];
  ASSERT_EQ(keydevice::RandomPoolGenerate(&a, whole, sizeof whole), keydevice::kCryptoOk);
  ASSERT_EQ(keydevice::RandomPoolGenerate(&b, pieces, 5), keydevice::kCryptoOk);
  ASSERT_EQ(keydevice::RandomPoolGenerate(&b, pieces + 5, 16), keydevice::kCryptoOk);
  ASSERT_EQ(keydevice::RandomPoolGenerate(&b, pieces + 21, 16), keydevice::kCryptoOk);
  EXPECT_EQ(std::memcmp(whole, pieces, sizeof whole), 0);
}

// Values from an independent model of the four-round mix. The left word is
// process-wide and only a negative clock value changes it, so the sequence
// runs in one test: positives first, then the negative, then a positive
// under the new left word.
TEST(PseudoDesHash, MixesSecondsWithTheProcessLeftWord) {
  EXPECT_EQ(keydevice::PseudoDesHash(0), 0x2065DFD3u);
  EXPECT_EQ(keydevice::PseudoDesHash(1), 0x85DD8636u);
  EXPECT_EQ(keydevice::PseudoDesHash(1700000000), 0x5878B6BDu);
  EXPECT_EQ(keydevice::PseudoDesHash(0x7FFFFFFF), 0xEE1014E4u);
  EXPECT_EQ(keydevice::PseudoDesHash(-5), 0x671EB23Du);
  EXPECT_EQ(keydevice::PseudoDesHash(1700000000), 0x39EAEB34u);
}

}  // namespace
