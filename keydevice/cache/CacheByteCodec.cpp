/*
 * Spreads one secret byte over two cache bytes and recovers it from them. The second byte keeps
 * the nibble sum modulo 16 and the nibble distance; the first keeps the sum's carry, which nibble
 * is smaller, and six random bits. Decoding rebuilds both nibbles from sum and distance alone, so
 * the random bits never affect the result.
 */
#include "keydevice/cache/CacheByteCodec.h"

namespace keydevice {

void EncodeCacheByte(unsigned char secret, unsigned char randomBits, unsigned char encoded[2]) {
  const int high = secret >> 4;
  const int low = secret & 0x0F;
  const int sum = high + low;
  const int difference = high > low ? high - low : low - high;
  encoded[0] = static_cast<unsigned char>((randomBits & 0xFC) | (sum > 15 ? 0x02 : 0x00) |
                                          (high < low ? 0x01 : 0x00));
  encoded[1] = static_cast<unsigned char>(((sum & 0x0F) << 4) | difference);
}

unsigned char DecodeCacheByte(const unsigned char encoded[2]) {
  // Example: 0x9C has nibbles 9 and 12, sum 21, distance 3, so it encodes with bits 1 and 0 set in
  // the first byte and 0x53 in the second; here 16 + 5 gives 21 back, (21 - 3) / 2 = 9 and (21 +
  // 3) / 2 = 12.
  const int sum = ((encoded[0] & 0x02) ? 16 : 0) + (encoded[1] >> 4);
  const int difference = encoded[1] & 0x0F;
  const bool highBelowLow = (encoded[0] & 0x01) != 0;
  const int smaller = (sum - difference) / 2;
  const int larger = (sum + difference) / 2;
  const int high = highBelowLow ? smaller : larger;
  const int low = highBelowLow ? larger : smaller;
  // A damaged pair still decodes to some byte, never outside one.
  return static_cast<unsigned char>(((high & 0x0F) << 4) | (low & 0x0F));
}

unsigned char CacheRandomBits(unsigned char randomByte) {
  // The modulo turns 255 into 0 before the low two bits, which carry the carry and order flags,
  // are cleared.
  return static_cast<unsigned char>((randomByte % 255) & 0xFC);
}

unsigned char CacheFillerByte(unsigned char randomByte) {
  return static_cast<unsigned char>(randomByte % 255);
}

}  // namespace keydevice
