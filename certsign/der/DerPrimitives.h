// DER building blocks for the signatures and requests the system assembles
// itself, and bounded readers for the certificates and PKCS#7 it receives.
// Nothing here allocates: writers fill a caller buffer of given capacity,
// readers return positions inside their input and never look past its end.
#pragma once

#include <cstddef>

namespace der {

// Writer and template errors; callers only test for a negative result.
inline constexpr int kMissing = -2001;   // no input or output, or an empty INTEGER
inline constexpr int kTooSmall = -2002;  // the output capacity is too small

inline constexpr unsigned char kTagInteger = 0x02;
inline constexpr unsigned char kTagBitString = 0x03;
inline constexpr unsigned char kTagOctetString = 0x04;
inline constexpr unsigned char kTagUtf8String = 0x0C;
inline constexpr unsigned char kTagSequence = 0x30;
inline constexpr unsigned char kTagSet = 0x31;
inline constexpr unsigned char kTagContext0 = 0xA0;

// Output size of Sm2SigToDer.
inline constexpr int kSm2SignatureDerCapacity = 72;

// Lower-case hex template to bytes; returns strlen / 2.
int DerFromHex(const char* hexTemplate, unsigned char* output, int capacity);

// Tag, length field and content (a BIT STRING gets its leading 0x00 byte).
// content may lie inside output: it is moved, not copied over itself.
int DerWrap(unsigned char tag, const unsigned char* content, int contentLength, unsigned char* output,
            int capacity);

// SEQUENCE { INTEGER r, INTEGER s } from big-endian r and s of at most 32
// bytes each, as minimal INTEGERs; output holds kSm2SignatureDerCapacity bytes.
int Sm2SigToDer(const unsigned char* r, int rLength, const unsigned char* s, int sLength,
                unsigned char* output);

// Content length of the element at element (which ends no later than end),
// its header length in *headerLength. An INTEGER's sign byte in front of a
// high first byte counts as header. -1 when the header is malformed or the
// content would run past end.
int DerHeader(const unsigned char* element, const unsigned char* end, int* headerLength);

// Moves over count elements: a constructed one is entered, a primitive one
// skipped whole. Null when an element is malformed or the walk leaves
// [element, end).
const unsigned char* DerStep(const unsigned char* element, const unsigned char* end, int count);

// The subject public key of an X.509 certificate: X then Y of an
// uncompressed EC point (64 bytes for SM2), or the RSA modulus magnitude.
bool CertPublicKey(const unsigned char* certificate, std::size_t certificateLength, unsigned char* output,
                   std::size_t capacity, std::size_t* keyLength);

// The first certificate of a PKCS#7 signedData, or the input itself when it
// is not one. Null when it is one but its certificates cannot be reached.
const unsigned char* P7FirstCert(const unsigned char* data, std::size_t length, std::size_t* outLength);

}  // namespace der
