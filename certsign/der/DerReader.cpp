// The readers: every step is checked against the end of the input, because
// certificates and PKCS#7 come from the network and from the key.
#include <cstring>

#include "certsign/der/DerPrimitives.h"

namespace der {
namespace {

// More length bytes than this cannot describe anything inside 2 GiB.
constexpr int kMaxLengthBytes = 4;
constexpr unsigned char kConstructed = 0x20;
constexpr unsigned char kUncompressedPoint = 0x04;
constexpr unsigned char kSignedDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};

// The element's whole extent, header and content; 0 when malformed.
std::size_t ElementSize(const unsigned char* element, const unsigned char* end) {
  int headerLength = 0;
  const int contentLength = DerHeader(element, end, &headerLength);
  if (contentLength < 0) return 0;
  return static_cast<std::size_t>(headerLength) + static_cast<std::size_t>(contentLength);
}

}  // namespace

int DerHeader(const unsigned char* element, const unsigned char* end, int* headerLength) {
  if (!element || !end || !headerLength || end - element < 2) return -1;
  const std::size_t available = static_cast<std::size_t>(end - element);
  const unsigned char first = element[1];
  std::size_t header = 2;
  std::size_t length = first;
  if (first & 0x80) {
    // Bytes 0x90 and above are no DER length form.
    if (first > 0x80 + kMaxLengthBytes) return -1;
    const std::size_t count = first & 0x0F;
    if (header + count > available) return -1;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | element[2 + i];
    header += count;
  }
  if (length > available - header) return -1;
  if (element[0] == kTagInteger && length >= 2 && element[header] == 0x00 && (element[header + 1] & 0x80)) {
    ++header;
    --length;
  }
  *headerLength = static_cast<int>(header);
  return static_cast<int>(length);
}

const unsigned char* DerStep(const unsigned char* element, const unsigned char* end, int count) {
  const unsigned char* position = element;
  for (int i = 0; i < count; ++i) {
    if (!position || position >= end) return nullptr;
    int headerLength = 0;
    const int contentLength = DerHeader(position, end, &headerLength);
    if (contentLength < 0) return nullptr;
    const bool constructed = (*position & kConstructed) != 0;
    position += headerLength;
    if (!constructed) position += contentLength;
  }
  return position;
}

bool CertPublicKey(const unsigned char* certificate, std::size_t certificateLength, unsigned char* output,
                   std::size_t capacity, std::size_t* keyLength) {
  if (!certificate || !output || !keyLength || certificateLength < 2) return false;
  const unsigned char* end = certificate + certificateLength;
  // Certificate, TBSCertificate; version, serial, signature, issuer,
  // validity, subject; SubjectPublicKeyInfo; its AlgorithmIdentifier.
  const unsigned char* p = DerStep(certificate, end, 2);
  for (int i = 0; p && i < 6; ++i) {
    const std::size_t size = ElementSize(p, end);
    p = size ? p + size : nullptr;
  }
  p = p ? DerStep(p, end, 1) : nullptr;
  if (p) {
    const std::size_t size = ElementSize(p, end);
    p = size ? p + size : nullptr;
  }
  if (!p || p >= end || *p != kTagBitString) return false;
  int headerLength = 0;
  const int bitsLength = DerHeader(p, end, &headerLength);
  if (bitsLength < 2 || p[headerLength] != 0x00) return false;
  const unsigned char* key = p + headerLength + 1;
  const unsigned char* keyEnd = p + headerLength + bitsLength;

  const unsigned char* value = nullptr;
  std::size_t valueLength = 0;
  if (*key == kUncompressedPoint) {
    value = key + 1;
    valueLength = static_cast<std::size_t>(keyEnd - value);
  } else if (*key == kTagSequence) {
    const unsigned char* modulus = DerStep(key, keyEnd, 1);
    if (!modulus || modulus >= keyEnd || *modulus != kTagInteger) return false;
    const int modulusLength = DerHeader(modulus, keyEnd, &headerLength);
    if (modulusLength <= 0) return false;
    value = modulus + headerLength;
    valueLength = static_cast<std::size_t>(modulusLength);
  } else {
    return false;
  }
  if (valueLength > capacity) return false;
  std::memcpy(output, value, valueLength);
  *keyLength = valueLength;
  return true;
}

const unsigned char* P7FirstCert(const unsigned char* data, std::size_t length, std::size_t* outLength) {
  if (!data || !outLength) return nullptr;
  const unsigned char* end = data + length;
  const unsigned char* oid = length >= 2 && data[0] == kTagSequence ? DerStep(data, end, 1) : nullptr;
  const bool signedData = oid && end - oid >= 2 + static_cast<long>(sizeof kSignedDataOid) &&
                          std::memcmp(oid + 2, kSignedDataOid, sizeof kSignedDataOid) == 0;
  if (!signedData) {
    *outLength = length;
    return data;
  }
  // Past the OID, into [0] and the SignedData, over version,
  // digestAlgorithms and contentInfo.
  std::size_t size = ElementSize(oid, end);
  const unsigned char* p = size ? DerStep(oid + size, end, 2) : nullptr;
  for (int i = 0; p && i < 3; ++i) {
    size = ElementSize(p, end);
    p = size ? p + size : nullptr;
  }
  if (!p || p >= end || *p != kTagContext0) return nullptr;
  int headerLength = 0;
  const int certificatesLength = DerHeader(p, end, &headerLength);
  if (certificatesLength <= 0) return nullptr;
  *outLength = static_cast<std::size_t>(certificatesLength);
  return p + headerLength;
}

}  // namespace der
