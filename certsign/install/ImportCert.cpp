#include "certsign/install/ImportCert.h"

#include <memory>
#include <new>

#include "certsign/der/Base64.h"
#include "certsign/der/DerPrimitives.h"
#include "certsign/search/ContainerSearch.h"

namespace certsign {
namespace {

constexpr unsigned char kIndefiniteLength = 0x80;

// KP_CERTIFICATE carries no length: the CSP reads it from the DER header, so
// the element announced there must lie inside what was delivered. The
// indefinite form announces no end at all: a CSP that reads BER would look
// for one past the buffer.
bool HoldsOneCertificateElement(const unsigned char* certificate, std::uint32_t length) {
  int headerLength = 0;
  return certificate[0] == der::kTagSequence && der::DerHeader(certificate, certificate + length, &headerLength) >= 0 &&
         certificate[1] != kIndefiniteLength;
}

}  // namespace

std::uint32_t ImportCertWith(const CspApi& api, int keyType, int certKind, const unsigned char* certificate,
                             std::uint32_t length) {
  if (!certificate || length == 0 || !HoldsOneCertificateElement(certificate, length))
    return kCertificateWriteFailed;
  const SearchRules rules{SpecOfCertKind(certKind), true, false, FamilyOfKeyKind(keyType), kCertificateWriteFailed};
  return WalkContainers(api, rules, [&](const CspApi& a, const FoundKey& found, std::uint32_t* result) {
    std::uint32_t present = 0;
    // A certificate already there: the key belongs to an earlier enrolment.
    if (a.getKeyParam(a.context, found.key, kKpCertificate, nullptr, &present)) {
      *result = kCertificateWriteFailed;
    } else {
      *result = a.setKeyParam(a.context, found.key, kKpCertificate, certificate) ? 0 : FailureCode(a);
    }
    return Verdict::Done;
  });
}

std::uint32_t WriteCertWith(const CspApi& api, int keyType, int certKind, const char* text, std::size_t length) {
  const std::size_t capacity = der::Base64DecodedCapacity(length);
  std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[capacity ? capacity : 1]());
  std::size_t decodedLength = 0;
  if (!decoded || der::Base64Decode(text, length, decoded.get(), capacity, &decodedLength) != 0)
    return kCertificateWriteFailed;
  const unsigned char* certificate = decoded.get();
  std::size_t certificateLength = decodedLength;
  if (keyType != 2) {
    certificate = der::P7FirstCert(decoded.get(), decodedLength, &certificateLength);
    if (!certificate) return kCertificateWriteFailed;
  }
  return ImportCertWith(api, keyType, certKind, certificate, static_cast<std::uint32_t>(certificateLength));
}

}  // namespace certsign
