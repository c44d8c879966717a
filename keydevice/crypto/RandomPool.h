// The MD5-based random pool: a 128-bit counter whose MD5 digests are the
// output, stirred by the MD5 of every seed given to it. Used where the system
// random source is unavailable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

inline constexpr std::uint32_t kRandomPoolSeedBytes = 512;

struct RandomPool {
  std::uint32_t bytesNeeded;  // seed still required before output is allowed
  unsigned char state[16];    // big-endian counter
  std::uint32_t outputAvailable;
  unsigned char output[16];
};

void RandomPoolInit(RandomPool* pool);

// Adds MD5(bytes) to the state and counts the bytes towards the seed.
void RandomPoolUpdate(RandomPool* pool, const unsigned char* bytes, std::size_t length);

// kCryptoOk, or kRandomPoolNotSeeded (nothing written) while seed is missing.
int RandomPoolGenerate(RandomPool* pool, unsigned char* output, std::size_t length);

// Init, then feed clock readings until the seed is complete (12 rounds of
// 44 bytes).
void RandomPoolSeedFromClock(RandomPool* pool);

// Wipes the pool.
void RandomPoolWipe(RandomPool* pool);

// The four-round pseudo-DES mix applied to the clock's seconds value.
std::uint32_t PseudoDesHash(std::int32_t seconds);

}  // namespace keydevice
