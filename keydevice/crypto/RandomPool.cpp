/*
 * Keeps a 16-byte big-endian counter. Seeding stirs it by adding the MD5 digest of each seed, and
 * output is produced by hashing it: each digest yields 16 bytes, after which the counter is
 * incremented. RandomPoolInit zeroes the pool and requires 512 seed bytes, and RandomPoolGenerate
 * refuses to produce output until RandomPoolUpdate has counted that many. RandomPoolSeedFromClock
 * runs the whole cycle from clock readings, passing the seconds through PseudoDesHash, whose left
 * word is process-wide state shared by every caller.
 */
#include "keydevice/crypto/RandomPool.h"

#include "common/platform/Clock.h"
#include "common/platform/Platform.h"
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/Md5.h"

#include <atomic>
#include <cstring>

namespace keydevice {

namespace {
constexpr std::uint32_t kMixIn[4] = {0xBAA96887, 0x1E17D32C, 0x03DCBC3C, 0xF033D1B2};
constexpr std::uint32_t kMixOut[4] = {0x4BF03B58, 0xE8740FC3, 0x69AAC5A6, 0x55A7CA46};

// Process-wide left word of the mix; only a negative clock value sets it.
std::atomic<std::uint32_t> gMixLeftWord{0};

// Adds modulo 2^128: the carry out of byte 0 is dropped.
void AddBigEndian(unsigned char state[16], const unsigned char addend[16]) {
  unsigned carry = 0;
  for (int i = 15; i >= 0; --i) {
    const unsigned sum = unsigned{state[i]} + addend[i] + carry;
    state[i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
}

// Stops at the first byte that did not wrap to zero; a counter of all 0xFF bytes wraps to all
// zeros.
void IncrementBigEndian(unsigned char state[16]) {
  for (int i = 15; i >= 0; --i)
    if (++state[i] != 0) break;
}

void StoreLittleEndian(std::uint32_t value, unsigned char bytes[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
}  // namespace

void RandomPoolInit(RandomPool* pool) {
  std::memset(pool, 0, sizeof *pool);
  pool->bytesNeeded = kRandomPoolSeedBytes;
}

void RandomPoolUpdate(RandomPool* pool, const unsigned char* bytes, std::size_t length) {
  unsigned char digest[kMd5DigestBytes];
  Md5Digest(bytes, length, digest);
  AddBigEndian(pool->state, digest);
  platform::SecureWipe(digest, sizeof digest);
  // The count saturates at zero, so a seed longer than the amount still needed cannot wrap the
  // unsigned value.
  pool->bytesNeeded = pool->bytesNeeded < length
                          ? 0
                          : pool->bytesNeeded - static_cast<std::uint32_t>(length);
}

int RandomPoolGenerate(RandomPool* pool, unsigned char* output, std::size_t length) {
  if (pool->bytesNeeded != 0) return kRandomPoolNotSeeded;
  // Example: with 16 bytes available the index is 0, with 15 it is 1, and with 1 it is 15, so each
  // digest is read front to back.
  for (std::size_t i = 0; i < length; ++i) {
    // After init, outputAvailable is 0, so the first byte requested triggers the first digest.
    if (pool->outputAvailable == 0) {
      Md5Digest(pool->state, sizeof pool->state, pool->output);
      IncrementBigEndian(pool->state);
      pool->outputAvailable = sizeof pool->output;
    }
    // The unread bytes are the tail of the block.
    output[i] = pool->output[sizeof pool->output - pool->outputAvailable--];
  }
  return kCryptoOk;
}

void RandomPoolSeedFromClock(RandomPool* pool) {
  RandomPoolInit(pool);
  platform::BrokenDownTime broken{};
  // Each pass credits 8 bytes plus the size of the broken-down time, and the loop repeats until
  // all 512 required bytes are counted.
  while (pool->bytesNeeded != 0) {
    const std::int64_t seconds = platform::CurrentTimeSeconds();
    broken = platform::UtcTime(seconds);
    const std::uint32_t clockTicks = platform::ProcessorClock();
    unsigned char mixed[4];
    unsigned char ticks[4];
    StoreLittleEndian(PseudoDesHash(static_cast<std::int32_t>(seconds)), mixed);
    StoreLittleEndian(clockTicks, ticks);
    RandomPoolUpdate(pool, mixed, sizeof mixed);
    RandomPoolUpdate(pool, reinterpret_cast<const unsigned char*>(&broken), sizeof broken);
    RandomPoolUpdate(pool, ticks, sizeof ticks);
  }
  platform::SecureWipe(&broken, sizeof broken);
}

void RandomPoolWipe(RandomPool* pool) { platform::SecureWipe(pool, sizeof *pool); }

std::uint32_t PseudoDesHash(std::int32_t seconds) {
  std::uint32_t right = static_cast<std::uint32_t>(seconds);
  // A negative value replaces the shared left word with its magnitude and restarts with right = 1;
  // otherwise the left word left by earlier calls is reused. Example: -5 stores 5 and mixes the
  // pair (5, 1).
  if (seconds < 0) {
    gMixLeftWord.store(0u - static_cast<std::uint32_t>(seconds));
    right = 1;
  }
  std::uint32_t left = gMixLeftWord.load();
  // Four Feistel-style rounds: each swaps the halves, and the new right half is the old left half
  // XORed with a function of the old right half.
  for (int round = 0; round < 4; ++round) {
    const std::uint32_t a = right ^ kMixIn[round];
    const std::uint32_t low = a & 0xFFFF;
    const std::uint32_t high = a >> 16;
    const std::uint32_t b = low * low + ~(high * high);
    const std::uint32_t next = left ^ ((((b >> 16) | (b << 16)) ^ kMixOut[round]) + low * high);
    left = right;
    right = next;
  }
  return right;
}

}  // namespace keydevice
