// The writers: templates, tag-length-content and the SM2 signature value.
#include <cstring>

#include "certsign/der/DerPrimitives.h"

namespace der {
namespace {

constexpr int kSm2HalfLength = 32;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Length field bytes for a content length: one byte up to 127, else
// 0x80 + n and n big-endian bytes without leading zeros.
int LengthField(int length, unsigned char* field) {
  if (length < 0x80) {
    field[0] = static_cast<unsigned char>(length);
    return 1;
  }
  int n = 0;
  for (unsigned rest = static_cast<unsigned>(length); rest != 0; rest >>= 8) ++n;
  field[0] = static_cast<unsigned char>(0x80 + n);
  for (int i = 0; i < n; ++i) field[1 + i] = static_cast<unsigned char>(length >> (8 * (n - 1 - i)));
  return 1 + n;
}

// An SM2 half as a minimal DER INTEGER: strict readers (OpenSSL 3) refuse
// a leading zero byte that no high first byte needs.
int Sm2Integer(const unsigned char* value, int length, unsigned char* output) {
  int start = 0;
  while (start < length - 1 && value[start] == 0x00) ++start;
  const int magnitude = length - start;
  const int pad = magnitude == 0 || (value[start] & 0x80) ? 1 : 0;
  output[0] = kTagInteger;
  output[1] = static_cast<unsigned char>(pad + magnitude);
  output[2] = 0x00;
  if (magnitude > 0) std::memcpy(output + 2 + pad, value + start, static_cast<std::size_t>(magnitude));
  return 2 + pad + magnitude;
}

}  // namespace

int DerFromHex(const char* hexTemplate, unsigned char* output, int capacity) {
  if (!hexTemplate || !output) return kMissing;
  const std::size_t digits = std::strlen(hexTemplate);
  const std::size_t count = digits / 2;
  if (capacity < 0 || count > static_cast<std::size_t>(capacity)) return kTooSmall;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = HexDigit(hexTemplate[2 * i]);
    const int low = HexDigit(hexTemplate[2 * i + 1]);
    if (high < 0 || low < 0) return kMissing;
    output[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return static_cast<int>(count);
}

int DerWrap(unsigned char tag, const unsigned char* content, int contentLength, unsigned char* output,
            int capacity) {
  if (!content || !output || contentLength < 0) return kMissing;
  if (tag == kTagInteger && contentLength == 0) return kMissing;
  const bool bitString = tag == kTagBitString;
  const int bodyLength = contentLength + (bitString ? 1 : 0);
  if (bodyLength < contentLength) return kTooSmall;
  unsigned char field[8];
  const int fieldLength = LengthField(bodyLength, field);
  const long long needed = 1LL + fieldLength + bodyLength;
  const long long minimum = static_cast<long long>(contentLength) + (bitString ? 5 : 4);
  if (capacity < 0 || capacity < minimum || capacity < needed) return kTooSmall;

  const int headerLength = 1 + fieldLength + (bitString ? 1 : 0);
  std::memmove(output + headerLength, content, static_cast<std::size_t>(contentLength));
  output[0] = tag;
  std::memcpy(output + 1, field, static_cast<std::size_t>(fieldLength));
  if (bitString) output[1 + fieldLength] = 0x00;
  return static_cast<int>(needed);
}

int Sm2SigToDer(const unsigned char* r, int rLength, const unsigned char* s, int sLength,
                unsigned char* output) {
  if (!r || !s || !output || rLength < 0 || sLength < 0) return kMissing;
  // Longer halves would not fit the one-byte SEQUENCE length nor the 72 bytes.
  if (rLength > kSm2HalfLength || sLength > kSm2HalfLength) return kTooSmall;
  int length = 2;
  length += Sm2Integer(r, rLength, output + length);
  length += Sm2Integer(s, sLength, output + length);
  output[0] = kTagSequence;
  output[1] = static_cast<unsigned char>(length - 2);
  return length;
}

}  // namespace der
