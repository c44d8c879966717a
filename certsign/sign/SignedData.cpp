#include "certsign/sign/SignedData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "certsign/der/DerAppend.h"
#include "certsign/der/DerPrimitives.h"

namespace certsign {
namespace {

using Bytes = std::vector<unsigned char>;
using der::AppendTemplate;
using der::AppendWrapped;

constexpr char kSignedDataOid[] = "06092a864886f70d010702";
constexpr char kDataContentInfo[] = "06092a864886f70d010701";
constexpr char kVersionOne[] = "020101";
constexpr char kRsaEncryption[] = "300b06092a864886f70d010101";
constexpr char kSm2Signature[] = "300a06082a811ccf5501822d";
constexpr int kSm2Half = 32;
constexpr unsigned char kTagVersion = 0xA0;

// The whole element at p (header and content), or 0.
std::size_t ElementLength(const unsigned char* p, const unsigned char* end) {
  int header = 0;
  const int content = p && p < end ? der::DerHeader(p, end, &header) : -1;
  return content < 0 ? 0 : static_cast<std::size_t>(header) + static_cast<std::size_t>(content);
}

// issuer Name and serialNumber INTEGER, as encoded in the certificate.
bool IssuerAndSerial(const unsigned char* certificate, std::size_t length, Bytes* out) {
  const unsigned char* end = certificate + length;
  const unsigned char* p = der::DerStep(certificate, end, 2);
  if (p && p < end && *p == kTagVersion) p += ElementLength(p, end);
  const std::size_t serialLength = ElementLength(p, end);
  if (!serialLength || *p != der::kTagInteger) return false;
  const unsigned char* serial = p;
  p += serialLength;
  const std::size_t algorithmLength = ElementLength(p, end);
  if (!algorithmLength) return false;
  p += algorithmLength;
  const std::size_t issuerLength = ElementLength(p, end);
  if (!issuerLength || *p != der::kTagSequence) return false;
  Bytes content(p, p + issuerLength);
  content.insert(content.end(), serial, serial + serialLength);
  return AppendWrapped(der::kTagSequence, content, out);
}

}  // namespace

int FormSignatureValue(bool sm2, const unsigned char* cspSignature, std::size_t length, unsigned char* output,
                       std::size_t capacity) {
  if (!cspSignature || !output || length == 0) return -1;
  if (!sm2) {
    if (length > capacity) return -1;
    std::reverse_copy(cspSignature, cspSignature + length, output);
    return static_cast<int>(length);
  }
  if (length != 2 * kSm2Half || capacity < static_cast<std::size_t>(der::kSm2SignatureDerCapacity)) return -1;
  unsigned char r[kSm2Half], s[kSm2Half];
  std::reverse_copy(cspSignature, cspSignature + kSm2Half, r);
  std::reverse_copy(cspSignature + kSm2Half, cspSignature + 2 * kSm2Half, s);
  return der::Sm2SigToDer(r, kSm2Half, s, kSm2Half, output);
}

int BuildSignedData(const HashChoice& hash, const unsigned char* certificate, std::size_t certificateLength,
                    const unsigned char* signatureValue, std::size_t signatureLength, unsigned char* output,
                    std::size_t capacity) {
  if (!certificate || !signatureValue || !output || certificateLength == 0 || signatureLength == 0) return -1;
  Bytes signedData, certificates(certificate, certificate + certificateLength);
  bool ok = AppendTemplate(hash.digestAlgorithms, &signedData);
  Bytes dataType;
  ok = ok && AppendTemplate(kDataContentInfo, &dataType) && AppendWrapped(der::kTagSequence, dataType, &signedData);
  ok = ok && AppendWrapped(der::kTagContext0, certificates, &signedData);

  Bytes signerInfo, signature(signatureValue, signatureValue + signatureLength);
  ok = ok && AppendTemplate(kVersionOne, &signerInfo) && IssuerAndSerial(certificate, certificateLength, &signerInfo) &&
       AppendTemplate(hash.signerDigest, &signerInfo) &&
       AppendTemplate(hash.sm3 ? kSm2Signature : kRsaEncryption, &signerInfo) &&
       AppendWrapped(der::kTagOctetString, signature, &signerInfo);
  Bytes signerInfoElement;
  ok = ok && AppendWrapped(der::kTagSequence, signerInfo, &signerInfoElement) &&
       AppendWrapped(der::kTagSet, signerInfoElement, &signedData);

  Bytes signedDataElement, content, contentInfo, result;
  ok = ok && AppendWrapped(der::kTagSequence, signedData, &signedDataElement) &&
       AppendWrapped(der::kTagContext0, signedDataElement, &content);
  ok = ok && AppendTemplate(kSignedDataOid, &contentInfo);
  contentInfo.insert(contentInfo.end(), content.begin(), content.end());
  ok = ok && AppendWrapped(der::kTagSequence, contentInfo, &result);
  if (!ok || result.size() > static_cast<std::size_t>(kMaxSignedDataLength) || result.size() > capacity) return -1;
  std::memcpy(output, result.data(), result.size());
  return static_cast<int>(result.size());
}

}  // namespace certsign
