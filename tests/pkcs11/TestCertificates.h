// Certificates for the module's tests, made by OpenSSL so that what the
// module reads from them is checked against another reader.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda::test {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// "rsa" with bits, or "sm2".
Pkey MakeKey(const std::string& kind, unsigned bits = 1024);
// A self-signed certificate with the CN and the serial (hex).
Bytes MakeCertificate(EVP_PKEY* key, const std::string& commonName, const std::string& serialHex);
Certificate Parse(const Bytes& der);
// i2d of an OpenSSL object into bytes.
Bytes NameDer(const X509_NAME* name);
Bytes IntegerDer(const ASN1_INTEGER* integer);
// Verifies a PKCS#1 v1.5 signature over a SHA-256 digest.
bool VerifySha256(EVP_PKEY* key, const Bytes& digest, const Bytes& signature);
Bytes Sha256(const std::string& text);
// DER DigestInfo, with or without the NULL parameters.
Bytes DigestInfo(const EVP_MD* md, const Bytes& digest, bool nullParameters);
// DigestInfo of a SHA-256 digest.
Bytes Sha256DigestInfo(const Bytes& digest);

}  // namespace zuveda::test
