// GenRandom from the system source (CryptoAPI under Wine).
#include "keydevice/crypto/GenRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TEST(GenRandom, FillsTheWholeBufferAndDiffersBetweenCalls) {
  std::vector<unsigned char> a(1000, 0);
  std::vector<unsigned char> b(1000, 0);
  keydevice::GenRandom(a.size(), a.data());
  keydevice::GenRandom(b.size(), b.data());
  EXPECT_NE(a, b);
  // 1000 random bytes take far more than a handful of values; an unfilled
  // tail would show up as a run of zeros.
  std::vector<bool> seen(256, false);
  for (unsigned char v : a) seen[v] = true;
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 200);
  EXPECT_FALSE(std::all_of(a.end() - 16, a.end(), [](unsigned char v) { return v == 0; }));
}

TEST(GenRandom, NullBufferOrZeroLengthDoesNothing) {
  keydevice::GenRandom(16, nullptr);
  unsigned char untouched[4] = {1, 2, 3, 4};
  keydevice::GenRandom(0, untouched);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 4);
}

}  // namespace
