// How a secret byte rests in the cache section: spread over two bytes, the
// first carrying random bits, so that no secret byte appears as itself.
#pragma once

namespace keydevice {

// The first byte: bits 7-2 random, bit 1 set when h + l > 15, bit 0 set when
// h < l (h, l: the nibbles). The second: (h + l) mod 16, then |h - l|.
void EncodeCacheByte(unsigned char secret, unsigned char randomBits, unsigned char encoded[2]);
unsigned char DecodeCacheByte(const unsigned char encoded[2]);

// The random part of a first byte made from a random byte: value mod 255
// with the low two bits cleared.
unsigned char CacheRandomBits(unsigned char randomByte);

// A filler byte made from a random byte: 0 to 254, so never the cleared 0xFF.
unsigned char CacheFillerByte(unsigned char randomByte);

}  // namespace keydevice
