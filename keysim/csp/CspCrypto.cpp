#include "keysim/csp/CspCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace keysim::csp {
namespace {

constexpr std::size_t kSm2Half = 32;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

const EVP_MD* DigestOf(std::uint32_t hashAlgorithm) {
  switch (hashAlgorithm) {
    case kCalgMd5: return EVP_md5();
    case kCalgSha1: return EVP_sha1();
    case kCalgSha256: return EVP_sha256();
    case kCalgSm3: return EVP_sm3();
    default: return nullptr;
  }
}

Bytes BnBytes(const BIGNUM* n, std::size_t length) {
  Bytes out(length);
  BN_bn2binpad(n, out.data(), static_cast<int>(length));
  return out;
}

// The SM2 key with its public point derived from the private scalar.
Pkey Sm2Key(const Bytes& scalar) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  BIGNUM* d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
  EC_POINT* q = EC_POINT_new(group);
  EC_POINT_mul(group, q, d, nullptr, nullptr, nullptr);
  unsigned char point[1 + 2 * kSm2Half];
  EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, point, sizeof point, nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY* key = nullptr;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  if (ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0) EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  EC_POINT_free(q);
  BN_clear_free(d);
  EC_GROUP_free(group);
  return Pkey(key);
}

Pkey LoadKey(const ContainerKey& key) {
  if (key.algorithm == KeyAlgorithm::Sm2) return Sm2Key(key.privateKey);
  const unsigned char* p = key.privateKey.data();
  return Pkey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(key.privateKey.size())));
}

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
bool Sm2Z(const ContainerKey& key, Bytes* z) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  bool ok = group && EC_GROUP_get_curve(group, p, a, b, nullptr) &&
            EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
  Bytes input;
  if (ok) {
    const std::size_t idBits = (sizeof kSm2DefaultId - 1) * 8;
    input.push_back(static_cast<std::uint8_t>(idBits >> 8));
    input.push_back(static_cast<std::uint8_t>(idBits));
    input.insert(input.end(), kSm2DefaultId, kSm2DefaultId + sizeof kSm2DefaultId - 1);
    for (const BIGNUM* n : {a, b, x, y}) {
      Bytes part = BnBytes(n, kSm2Half);
      input.insert(input.end(), part.begin(), part.end());
    }
    Bytes publicKey = PublicKey(key);
    ok = publicKey.size() == 2 * kSm2Half;
    input.insert(input.end(), publicKey.begin(), publicKey.end());
  }
  for (BIGNUM* n : {p, a, b, x, y}) BN_free(n);
  EC_GROUP_free(group);
  return ok && Digest(kCalgSm3, nullptr, input, z);
}

}  // namespace

bool GenerateKey(KeyAlgorithm algorithm, unsigned bits, ContainerKey* key) {
  key->algorithm = algorithm;
  if (algorithm == KeyAlgorithm::Sm2) {
    Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    BIGNUM* d = nullptr;
    if (!generated || !EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d)) return false;
    key->privateKey = BnBytes(d, kSm2Half);
    BN_clear_free(d);
    key->bits = 256;
    return true;
  }
  Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  if (!generated) return false;
  unsigned char* der = nullptr;
  const int length = i2d_PrivateKey(generated.get(), &der);
  if (length <= 0) return false;
  key->privateKey.assign(der, der + length);
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  key->bits = bits;
  return true;
}

Bytes PublicKey(const ContainerKey& key) {
  Pkey pkey = LoadKey(key);
  if (!pkey) return {};
  if (key.algorithm == KeyAlgorithm::Sm2) {
    unsigned char point[1 + 2 * kSm2Half];
    size_t length = 0;
    if (!EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) ||
        length != sizeof point)
      return {};
    return Bytes(point + 1, point + sizeof point);
  }
  BIGNUM* n = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n)) return {};
  Bytes modulus = BnBytes(n, static_cast<std::size_t>(BN_num_bytes(n)));
  BN_free(n);
  return modulus;
}

std::size_t DigestLength(std::uint32_t hashAlgorithm) {
  const EVP_MD* md = DigestOf(hashAlgorithm);
  return md ? static_cast<std::size_t>(EVP_MD_get_size(md)) : 0;
}

bool Digest(std::uint32_t hashAlgorithm, const ContainerKey* zKey, const Bytes& data, Bytes* digest) {
  const EVP_MD* md = DigestOf(hashAlgorithm);
  if (!md) return false;
  Bytes input;
  if (hashAlgorithm == kCalgSm3 && zKey && zKey->algorithm == KeyAlgorithm::Sm2) {
    if (!Sm2Z(*zKey, &input)) return false;
  }
  input.insert(input.end(), data.begin(), data.end());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(input.data(), input.size(), out, &length, md, nullptr)) return false;
  digest->assign(out, out + length);
  return true;
}

bool Sign(const ContainerKey& key, std::uint32_t hashAlgorithm, const Bytes& digest, Bytes* signature) {
  Pkey pkey = LoadKey(key);
  if (!pkey) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0) return false;
  if (key.algorithm == KeyAlgorithm::Rsa) {
    const EVP_MD* md = DigestOf(hashAlgorithm);
    if (!md || digest.size() != static_cast<std::size_t>(EVP_MD_get_size(md)) ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0)
      return false;
  }
  size_t length = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) <= 0) return false;
  Bytes out(length);
  if (EVP_PKEY_sign(ctx.get(), out.data(), &length, digest.data(), digest.size()) <= 0) return false;
  out.resize(length);
  if (key.algorithm == KeyAlgorithm::Rsa) {
    std::reverse(out.begin(), out.end());
    *signature = std::move(out);
    return true;
  }
  const unsigned char* p = out.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(out.size()));
  if (!sig) return false;
  Bytes r = BnBytes(ECDSA_SIG_get0_r(sig), kSm2Half), s = BnBytes(ECDSA_SIG_get0_s(sig), kSm2Half);
  ECDSA_SIG_free(sig);
  std::reverse(r.begin(), r.end());
  std::reverse(s.begin(), s.end());
  *signature = Concat(r, s);
  return true;
}

bool MakeCertificate(const ContainerKey& key, const CertificateRequest& request, Bytes* der) {
  Pkey pkey = LoadKey(key);
  if (!pkey) return false;
  X509* x = X509_new();
  bool ok = X509_set_version(x, 2);
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  const Bytes serialBytes = request.serial.empty() ? Bytes{0x01} : request.serial;
  ok = ok && ASN1_STRING_set(serial, serialBytes.data(), static_cast<int>(serialBytes.size())) &&
       X509_set_serialNumber(x, serial);
  ASN1_INTEGER_free(serial);
  if (request.notBefore.empty()) ok = ok && X509_gmtime_adj(X509_getm_notBefore(x), 0);
  else ok = ok && ASN1_TIME_set_string_X509(X509_getm_notBefore(x), request.notBefore.c_str());
  if (request.notAfter.empty()) ok = ok && X509_time_adj_ex(X509_getm_notAfter(x), 365, 0, nullptr);
  else ok = ok && ASN1_TIME_set_string_X509(X509_getm_notAfter(x), request.notAfter.c_str());
  X509_NAME* name = X509_get_subject_name(x);
  for (const auto& [field, value] : request.subject)
    ok = ok && X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  ok = ok && X509_set_issuer_name(x, name) && X509_set_pubkey(x, pkey.get()) &&
       X509_sign(x, pkey.get(), key.algorithm == KeyAlgorithm::Sm2 ? EVP_sm3() : EVP_sha256()) > 0;
  if (ok) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(x, &out);
    ok = length > 0;
    if (ok) der->assign(out, out + length);
    OPENSSL_free(out);
  }
  X509_free(x);
  return ok;
}

}  // namespace keysim::csp
