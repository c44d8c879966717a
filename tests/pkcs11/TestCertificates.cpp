/*
 * Builds test keys and DER certificates with OpenSSL, and parses DER back into owned X509 objects,
 * so tests can check what the module reads. NameDer, IntegerDer, MakeCertificate and DigestInfo
 * share one pattern: i2d allocates a buffer, its bytes are copied into a Bytes vector, and the
 * buffer is released with OPENSSL_free. The key type picks the certificate's signature digest: SM3
 * for SM2 keys, SHA-256 otherwise. Sha256, Sha256DigestInfo and VerifySha256 let a test rebuild
 * and check a PKCS#1 v1.5 signature that the module made.
 */
#include "tests/pkcs11/TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

namespace zuveda::test {

Pkey MakeKey(const std::string& kind, unsigned bits) {
  // Any kind other than "sm2" yields an RSA key of the given bits. The bits value is ignored for
  // SM2.
  if (kind == "sm2") return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

Bytes MakeCertificate(EVP_PKEY* key, const std::string& commonName, const std::string& serialHex) {
  X509* x = X509_new();
  // X.509 versions are zero-based, so the value 2 makes a v3 certificate.
  X509_set_version(x, 2);
  BIGNUM* serial = nullptr;
  // BN_hex2bn allocates the BIGNUM when serial is null. For example, "01A0" becomes 416 and is
  // copied into the certificate's own serial field.
  BN_hex2bn(&serial, serialHex.c_str());
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
  BN_free(serial);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CN"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("QJBANK"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Issued by a CA of another name, so that issuer and subject differ.
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Issuer"), -1,
                             -1, 0);
  X509_set_issuer_name(x, issuer);
  X509_NAME_free(issuer);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  // The certificate is valid from now for 86400 seconds, which is one day.
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  const bool sm2 = EVP_PKEY_is_a(key, "SM2");
  // The key signs its own certificate, even though the issuer name differs from the subject.
  X509_sign(x, key, sm2 ? EVP_sm3() : EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(x, &der);
  // A failed i2d returns a negative length and leaves der null, which gives an empty vector.
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

Certificate Parse(const Bytes& der) {
  const unsigned char* p = der.data();
  // Malformed or empty input makes d2i return null, so the Certificate is empty.
  return Certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

Bytes NameDer(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_NAME(name, &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

Bytes IntegerDer(const ASN1_INTEGER* integer) {
  unsigned char* der = nullptr;
  const int length = i2d_ASN1_INTEGER(integer, &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

bool VerifySha256(EVP_PKEY* key, const Bytes& digest, const Bytes& signature) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // The chain stops at the first failing step. EVP_PKEY_verify returns 1 only on a match, so a
  // mismatch and an error both give false. The digest is the raw hash, and the signature md tells
  // OpenSSL how to wrap it.
  const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
                  EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

Bytes Sha256(const std::string& text) {
  // The buffer is sized to the 32-byte SHA-256 output. The length written back is not checked.
  Bytes digest(32);
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

Bytes DigestInfo(const EVP_MD* md, const Bytes& digest, bool nullParameters) {
  X509_SIG* sig = X509_SIG_new();
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_getm(sig, &algorithm, &value);
  // With nullParameters the AlgorithmIdentifier carries an explicit NULL. Without it the
  // parameters are left out, so the DER is two bytes shorter.
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), nullParameters ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
  ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size()));
  unsigned char* der = nullptr;
  const int length = i2d_X509_SIG(sig, &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  X509_SIG_free(sig);
  return out;
}

// This is the usual encoding, with NULL parameters.
Bytes Sha256DigestInfo(const Bytes& digest) { return DigestInfo(EVP_sha256(), digest, true); }

}  // namespace zuveda::test
