#include "DerOracle.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

namespace deroracle {
namespace {

EVP_PKEY* NewKey(KeyKind kind) {
  if (kind == KeyKind::Sm2) return EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kind == KeyKind::Rsa1024 ? 1024 : 2048));
}

Bytes PublicKeyBytes(EVP_PKEY* key, KeyKind kind) {
  if (kind == KeyKind::Sm2) {
    unsigned char point[65];
    size_t length = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) ||
        length != 65)
      throw std::runtime_error("SM2 point");
    return Bytes(point + 1, point + 65);
  }
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  Bytes modulus(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, modulus.data());
  BN_free(n);
  return modulus;
}

}  // namespace

MadeCertificate MakeCertificate(KeyKind kind, const std::string& commonName) {
  EVP_PKEY* key = NewKey(kind);
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  if (!X509_sign(x, key, kind == KeyKind::Sm2 ? EVP_sm3() : EVP_sha256())) throw std::runtime_error("sign");
  MadeCertificate made;
  unsigned char* der = nullptr;
  const int length = i2d_X509(x, &der);
  made.der.assign(der, der + length);
  OPENSSL_free(der);
  made.publicKey = PublicKeyBytes(key, kind);
  X509_free(x);
  EVP_PKEY_free(key);
  return made;
}

Bytes MakeCertsOnlyPkcs7(const std::vector<Bytes>& certificates) {
  PKCS7* p7 = PKCS7_new();
  PKCS7_set_type(p7, NID_pkcs7_signed);
  PKCS7_content_new(p7, NID_pkcs7_data);
  for (const Bytes& c : certificates) {
    const unsigned char* p = c.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
    PKCS7_add_certificate(p7, x);
    X509_free(x);
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(p7, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  PKCS7_free(p7);
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

}  // namespace deroracle
