/*
 * Fills the buffer from the platform's system random source, and only when that reports failure
 * falls back to a clock-seeded MD5 random pool that is wiped after use.
 */
#include "keydevice/crypto/GenRandom.h"

#include "common/platform/SystemRandom.h"
#include "keydevice/crypto/RandomPool.h"

namespace keydevice {

void GenRandom(std::size_t length, unsigned char* output) {
  if (!output || length == 0) return;
  if (platform::FillSystemRandom(output, length)) return;
  RandomPool pool;
  RandomPoolSeedFromClock(&pool);
  RandomPoolGenerate(&pool, output, length);  // seeded above: cannot refuse
  RandomPoolWipe(&pool);
}

}  // namespace keydevice
