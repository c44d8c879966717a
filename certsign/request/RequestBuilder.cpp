#include "certsign/request/RequestBuilder.h"

#include <cstring>
#include <string>
#include <vector>

#include "certsign/der/DerAppend.h"
#include "certsign/der/DerPrimitives.h"

namespace certsign {
namespace {

using Bytes = std::vector<unsigned char>;
using der::AppendTemplate;
using der::AppendWrapped;

constexpr char kVersionZero[] = "020100";
constexpr char kAttributesNone[] = "a000";
constexpr char kRsaAlgorithm[] = "300d06092a864886f70d0101010500";
constexpr char kRsaExponent[] = "0203010001";
constexpr char kSm2Algorithm[] = "301306072a8648ce3d020106082a811ccf5501822d";
constexpr int kSm2PointLength = 64;

struct SubjectKey {
  const char* upper;
  const char* lower;
  const char* oid;
};
// In the order the Name carries them.
constexpr SubjectKey kSubjectKeys[] = {
    {"C", "c", "0603550406"}, {"O", "o", "060355040a"}, {"OU", "ou", "060355040b"}, {"CN", "cn", "0603550403"}};

int Deliver(const Bytes& result, bool ok, unsigned char* output, int* length) {
  const int capacity = *length;
  *length = 0;
  if (!ok) return kRequestStepFailed;
  if (result.size() > static_cast<std::size_t>(capacity)) return der::kTooSmall;
  std::memcpy(output, result.data(), result.size());
  *length = static_cast<int>(result.size());
  return 0;
}

}  // namespace

int BuildSubjectName(const char* text, int textLength, unsigned char* output, int capacity) {
  if (!text || !output || textLength < 0) return der::kMissing;
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string dn(text, static_cast<std::size_t>(textLength));
  std::size_t start = 0;
  while (start <= dn.size()) {
    std::size_t end = dn.find(',', start);
    if (end == std::string::npos) end = dn.size();
    const std::string part = dn.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq != std::string::npos) {
      std::size_t keyStart = part.find_first_not_of(' ');
      pairs.emplace_back(part.substr(keyStart, eq - keyStart), part.substr(eq + 1));
    }
    start = end + 1;
  }
  Bytes rdns;
  bool ok = true;
  for (const SubjectKey& key : kSubjectKeys) {
    for (const auto& [name, value] : pairs) {
      if (name != key.upper && name != key.lower) continue;
      Bytes attribute, rdn;
      ok = ok && AppendTemplate(key.oid, &attribute) &&
           AppendWrapped(der::kTagUtf8String, Bytes(value.begin(), value.end()), &attribute) &&
           AppendWrapped(der::kTagSequence, attribute, &rdn) && AppendWrapped(der::kTagSet, rdn, &rdns);
    }
  }
  Bytes name;
  ok = ok && AppendWrapped(der::kTagSequence, rdns, &name);
  if (!ok) return kRequestStepFailed;
  if (name.size() > static_cast<std::size_t>(capacity)) return der::kTooSmall;
  std::memcpy(output, name.data(), name.size());
  return static_cast<int>(name.size());
}

int BuildRequestInfo(unsigned char* output, int* length, const char* subject, int subjectLength,
                     const unsigned char* publicKey, int keyLength, int algorithm) {
  if (!length) return der::kMissing;
  if (!output || !publicKey || keyLength <= 0) {
    *length = 0;
    return der::kMissing;
  }
  Bytes info;
  bool ok = AppendTemplate(kVersionZero, &info);
  unsigned char name[1024];
  const int nameLength = BuildSubjectName(subject, subjectLength, name, sizeof name);
  ok = ok && nameLength > 0;
  if (ok) info.insert(info.end(), name, name + nameLength);

  Bytes keyInfo, bits;
  if (algorithm == kRequestAlgorithmRsa) {
    Bytes modulus{0x00}, rsaKey;
    modulus.insert(modulus.end(), publicKey, publicKey + keyLength);
    ok = ok && AppendWrapped(der::kTagInteger, modulus, &rsaKey) && AppendTemplate(kRsaExponent, &rsaKey) &&
         AppendWrapped(der::kTagSequence, rsaKey, &bits) && AppendTemplate(kRsaAlgorithm, &keyInfo);
  } else if (algorithm == kRequestAlgorithmSm2 && keyLength == kSm2PointLength) {
    bits.push_back(0x04);
    bits.insert(bits.end(), publicKey, publicKey + keyLength);
    ok = ok && AppendTemplate(kSm2Algorithm, &keyInfo);
  } else {
    ok = false;
  }
  ok = ok && AppendWrapped(der::kTagBitString, bits, &keyInfo) && AppendWrapped(der::kTagSequence, keyInfo, &info) &&
       AppendTemplate(kAttributesNone, &info);
  Bytes result;
  ok = ok && AppendWrapped(der::kTagSequence, info, &result);
  return Deliver(result, ok, output, length);
}

int FinishRequest(unsigned char* output, int* length, const unsigned char* requestInfo, int infoLength,
                  const unsigned char* signature, int signatureLength, int signatureAlgorithm) {
  if (!length) return der::kMissing;
  const char* algorithm = signatureAlgorithm == kMd5WithRsa      ? "300d06092a864886f70d0101040500"
                          : signatureAlgorithm == kSha1WithRsa   ? "300d06092a864886f70d0101050500"
                          : signatureAlgorithm == kSha256WithRsa ? "300d06092a864886f70d01010b0500"
                          : signatureAlgorithm == kSm2WithSm3    ? "300a06082a811ccf55018375"
                                                                 : nullptr;
  if (!algorithm) {
    *length = 0;
    return kRequestUnknownAlgorithm;
  }
  if (!output || !requestInfo || !signature || infoLength <= 0 || signatureLength <= 0) {
    *length = 0;
    return der::kMissing;
  }
  Bytes content(requestInfo, requestInfo + infoLength), result;
  bool ok = AppendTemplate(algorithm, &content) &&
            AppendWrapped(der::kTagBitString, Bytes(signature, signature + signatureLength), &content) &&
            AppendWrapped(der::kTagSequence, content, &result);
  return Deliver(result, ok, output, length);
}

}  // namespace certsign
