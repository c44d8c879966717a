// MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

inline constexpr int kMd5DigestBytes = 16;

struct Md5Context {
  std::uint32_t state[4];
  std::uint64_t bitCount;
  unsigned char buffer[64];
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* data, std::size_t length);
// Writes the digest and wipes the context.
void Md5Final(Md5Context* context, unsigned char digest[kMd5DigestBytes]);

// One-shot convenience over the three calls.
void Md5Digest(const unsigned char* data, std::size_t length, unsigned char digest[kMd5DigestBytes]);

}  // namespace keydevice
