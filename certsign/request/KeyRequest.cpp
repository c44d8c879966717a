#include "certsign/request/KeyRequest.h"

#include <algorithm>

#include "certsign/der/DerPrimitives.h"
#include "certsign/request/RequestBuilder.h"
#include "certsign/search/ContainerSearch.h"
#include "certsign/sign/HashCodes.h"

namespace certsign {
namespace {

constexpr std::uint32_t kCalgRsaSign = 0x2400;
constexpr std::uint32_t kCalgSm2Signature = 0x3E00;
constexpr std::uint32_t kCalgSm2Exchange = 0xBE00;
constexpr std::uint32_t kSm2GenerateFlags = 0x01000000;
constexpr std::uint32_t kBlobCapacity = 512;
constexpr std::uint32_t kSignatureCapacity = 512;
constexpr std::uint32_t kRsaBitLengthOffset = 12;  // RSAPUBKEY.bitlen
constexpr std::uint32_t kRsaModulusOffset = 20;
constexpr std::uint32_t kSm2XOffset = 12;
constexpr std::uint32_t kSm2YOffset = 76;
constexpr std::uint32_t kSm2Half = 32;
constexpr std::uint32_t kHashValueCapacity = 256;

// The handles of one generation, released on every path; the container and
// its key pair stay in the CSP.
struct Generation {
  const CspApi& api;
  CspHandle provider = 0, key = 0, hash = 0;
  ~Generation() {
    if (hash) api.destroyHash(api.context, hash);
    if (key) api.destroyKey(api.context, key);
    if (provider) api.release(api.context, provider);
  }
};

std::uint32_t BitLength(const unsigned char* blob) {
  const unsigned char* field = blob + kRsaBitLengthOffset;
  return field[0] | field[1] << 8 | field[2] << 16 | static_cast<std::uint32_t>(field[3]) << 24;
}

int SignatureAlgorithmOf(std::uint32_t cspHash) {
  switch (cspHash) {
    case 0x8003: return kMd5WithRsa;
    case 0x8004: return kSha1WithRsa;
    case 0x800C: return kSha256WithRsa;
    default: return -1;
  }
}

// Generates, exports the public key and signs the request info; the
// public key and signature are handed over in CryptoAPI's byte order.
std::uint32_t Generate(const CspApi& api, Generation* g, const char* container, std::uint32_t algorithm,
                       std::uint32_t flags, std::uint32_t spec, unsigned char* blob, std::uint32_t* blobLength) {
  const std::uint32_t blobCapacity = *blobLength;
  if (!api.acquireNew(api.context, container, &g->provider)) return FailureCode(api);
  CspHandle generated = 0;
  if (!api.genKey(api.context, g->provider, algorithm, flags, &generated)) return FailureCode(api);
  api.destroyKey(api.context, generated);
  if (!api.getUserKey(api.context, g->provider, spec, &g->key) ||
      !api.exportPublicKey(api.context, g->key, blob, blobLength))
    return FailureCode(api);
  // Lengths the CSP reports are bounded by the buffers they describe.
  return *blobLength <= blobCapacity ? 0 : kKeyGenerationFailed;
}

std::uint32_t SignInfo(const CspApi& api, Generation* g, std::uint32_t cspHash, std::uint32_t spec,
                       const unsigned char* info, int infoLength, bool passHashValue, unsigned char* signature,
                       std::uint32_t* signatureLength) {
  const std::uint32_t signatureCapacity = *signatureLength;
  if (!api.createHash(api.context, g->provider, cspHash, &g->hash) ||
      !api.hashData(api.context, g->hash, info, static_cast<std::uint32_t>(infoLength)))
    return FailureCode(api);
  if (passHashValue) {
    // The CSP's own SM3 value is read and handed back unchanged.
    unsigned char value[kHashValueCapacity];
    std::uint32_t valueLength = sizeof value;
    if (!api.getHashParam(api.context, g->hash, kHpHashValue, value, &valueLength) ||
        !api.setHashParam(api.context, g->hash, kHpHashValue, value))
      return FailureCode(api);
  }
  if (!api.signHash(api.context, g->hash, spec, signature, signatureLength)) return FailureCode(api);
  return *signatureLength <= signatureCapacity ? 0 : kKeyGenerationFailed;
}

std::uint32_t Finish(const unsigned char* info, int infoLength, const unsigned char* signature, int signatureLength,
                     int algorithm, unsigned char* request, std::uint32_t* length) {
  int produced = static_cast<int>(*length);
  if (FinishRequest(request, &produced, info, infoLength, signature, signatureLength, algorithm) != 0)
    return kKeyGenerationFailed;
  *length = static_cast<std::uint32_t>(produced);
  return 0;
}

}  // namespace

std::uint32_t GenRsaRequestWith(const CspApi& api, const char* container, int modulusBits, std::uint32_t cspHash,
                                const char* subject, int subjectLength, unsigned char* request, std::uint32_t* length) {
  const int algorithm = SignatureAlgorithmOf(cspHash);
  if (algorithm < 0 || (modulusBits != 1024 && modulusBits != 2048)) return kKeyGenerationFailed;
  Generation g{api};
  unsigned char blob[kBlobCapacity];
  std::uint32_t blobLength = sizeof blob;
  const std::uint32_t modulusLength = static_cast<std::uint32_t>(modulusBits) / 8;
  if (std::uint32_t error = Generate(api, &g, container, kCalgRsaSign, static_cast<std::uint32_t>(modulusBits) << 16,
                                     kAtSignature, blob, &blobLength))
    return error;
  // A key of another size would go out with a cut or padded modulus.
  if (blobLength < kRsaModulusOffset + modulusLength || BitLength(blob) != static_cast<std::uint32_t>(modulusBits))
    return kKeyGenerationFailed;
  unsigned char modulus[kBlobCapacity];
  std::reverse_copy(blob + kRsaModulusOffset, blob + kRsaModulusOffset + modulusLength, modulus);

  unsigned char info[kRequestCapacity];
  int infoLength = sizeof info;
  if (BuildRequestInfo(info, &infoLength, subject, subjectLength, modulus, static_cast<int>(modulusLength),
                       kRequestAlgorithmRsa) != 0)
    return kKeyGenerationFailed;
  unsigned char signature[kSignatureCapacity];
  std::uint32_t signatureLength = sizeof signature;
  if (std::uint32_t error =
          SignInfo(api, &g, cspHash, kAtSignature, info, infoLength, false, signature, &signatureLength))
    return error;
  std::reverse(signature, signature + signatureLength);
  return Finish(info, infoLength, signature, static_cast<int>(signatureLength), algorithm, request, length);
}

std::uint32_t GenSm2RequestWith(const CspApi& api, int certKind, const char* container, const char* subject,
                                int subjectLength, unsigned char* request, std::uint32_t* length) {
  const bool exchange = certKind == 2;
  const std::uint32_t spec = exchange ? kAtKeyExchange : kAtSignature;
  Generation g{api};
  unsigned char blob[kBlobCapacity];
  std::uint32_t blobLength = sizeof blob;
  if (std::uint32_t error = Generate(api, &g, container, exchange ? kCalgSm2Exchange : kCalgSm2Signature,
                                     kSm2GenerateFlags, spec, blob, &blobLength))
    return error;
  if (blobLength < kSm2YOffset + kSm2Half) return kKeyGenerationFailed;
  unsigned char point[2 * kSm2Half];
  std::reverse_copy(blob + kSm2XOffset, blob + kSm2XOffset + kSm2Half, point);
  std::reverse_copy(blob + kSm2YOffset, blob + kSm2YOffset + kSm2Half, point + kSm2Half);

  unsigned char info[kRequestCapacity];
  int infoLength = sizeof info;
  if (BuildRequestInfo(info, &infoLength, subject, subjectLength, point, sizeof point, kRequestAlgorithmSm2) != 0)
    return kKeyGenerationFailed;
  unsigned char signature[kSignatureCapacity];
  std::uint32_t signatureLength = sizeof signature;
  if (std::uint32_t error =
          SignInfo(api, &g, kCspHashSm3, spec, info, infoLength, true, signature, &signatureLength))
    return error;
  if (signatureLength != 2 * kSm2Half) return kKeyGenerationFailed;
  unsigned char r[kSm2Half], s[kSm2Half], value[der::kSm2SignatureDerCapacity];
  std::reverse_copy(signature, signature + kSm2Half, r);
  std::reverse_copy(signature + kSm2Half, signature + 2 * kSm2Half, s);
  const int valueLength = der::Sm2SigToDer(r, kSm2Half, s, kSm2Half, value);
  if (valueLength <= 0) return kKeyGenerationFailed;
  return Finish(info, infoLength, value, valueLength, kSm2WithSm3, request, length);
}

}  // namespace certsign
