#include "testrig/pkcs11/CertificateFields.h"

#include <algorithm>

namespace zuveda {
namespace {

// One TLV inside [begin, end): its tag, its content and the whole element.
struct Element {
  unsigned char tag = 0;
  const unsigned char* start = nullptr;    // the tag byte
  const unsigned char* content = nullptr;
  std::size_t length = 0;
  const unsigned char* end = nullptr;      // just past the content
};

bool Next(const unsigned char*& p, const unsigned char* end, Element* e) {
  if (p >= end || end - p < 2) return false;
  e->start = p;
  e->tag = p[0];
  std::size_t length = p[1];
  const unsigned char* q = p + 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // Certificates never need more than four length bytes.
    if (count == 0 || count > 4 || static_cast<std::size_t>(end - q) < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | *q++;
  }
  if (static_cast<std::size_t>(end - q) < length) return false;
  e->content = q;
  e->length = length;
  e->end = q + length;
  p = e->end;
  return true;
}

Bytes Whole(const Element& e) { return Bytes(e.start, e.end); }

Bytes Unsigned(const Element& integer) {
  const unsigned char* p = integer.content;
  const unsigned char* end = integer.end;
  while (end - p > 1 && *p == 0) ++p;
  return Bytes(p, end);
}

constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kBitString = 0x03, kOid = 0x06;
// 1.2.840.113549.1.1.1, rsaEncryption
constexpr unsigned char kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

void ReadRsaKey(const Element& spki, CertificateFields* fields) {
  const unsigned char* p = spki.content;
  Element algorithm, oid, bits, key, n, e;
  if (!Next(p, spki.end, &algorithm) || algorithm.tag != kSequence || !Next(p, spki.end, &bits) ||
      bits.tag != kBitString || bits.length < 1 || bits.content[0] != 0)
    return;
  const unsigned char* a = algorithm.content;
  if (!Next(a, algorithm.end, &oid) || oid.tag != kOid || oid.length != sizeof kRsaEncryption ||
      !std::equal(oid.content, oid.end, kRsaEncryption))
    return;
  const unsigned char* k = bits.content + 1;
  if (!Next(k, bits.end, &key) || key.tag != kSequence) return;
  const unsigned char* q = key.content;
  if (!Next(q, key.end, &n) || n.tag != kInteger || !Next(q, key.end, &e) || e.tag != kInteger) return;
  fields->modulus = Unsigned(n);
  fields->publicExponent = Unsigned(e);
}

}  // namespace

bool ReadCertificateFields(const Bytes& der, CertificateFields* fields) {
  *fields = CertificateFields{};
  const unsigned char* p = der.data();
  const unsigned char* end = der.data() + der.size();
  Element certificate, tbs;
  if (!Next(p, end, &certificate) || certificate.tag != kSequence) return false;
  const unsigned char* c = certificate.content;
  if (!Next(c, certificate.end, &tbs) || tbs.tag != kSequence) return false;
  const unsigned char* t = tbs.content;
  Element item;
  if (!Next(t, tbs.end, &item)) return false;
  if (item.tag == 0xA0 && !Next(t, tbs.end, &item)) return false;  // [0] version
  if (item.tag != kInteger) return false;
  const Element serial = item;
  Element signature, issuer, validity, subject, spki;
  if (!Next(t, tbs.end, &signature) || !Next(t, tbs.end, &issuer) || issuer.tag != kSequence ||
      !Next(t, tbs.end, &validity) || !Next(t, tbs.end, &subject) || subject.tag != kSequence ||
      !Next(t, tbs.end, &spki) || spki.tag != kSequence)
    return false;
  fields->serialNumber = Whole(serial);
  fields->issuer = Whole(issuer);
  fields->subject = Whole(subject);
  ReadRsaKey(spki, fields);
  return true;
}

}  // namespace zuveda
