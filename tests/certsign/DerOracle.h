// Certificates and PKCS#7 made by OpenSSL for the readers' tests.
#pragma once

#include <string>
#include <vector>

namespace deroracle {

using Bytes = std::vector<unsigned char>;

enum class KeyKind { Rsa1024, Rsa2048, Sm2 };

struct MadeCertificate {
  Bytes der;
  Bytes publicKey;  // RSA modulus magnitude, or SM2 X then Y
};

// A self-signed certificate with a fresh key.
MadeCertificate MakeCertificate(KeyKind kind, const std::string& commonName);
// A certificates-only PKCS#7 (degenerate signedData) holding the certificates.
Bytes MakeCertsOnlyPkcs7(const std::vector<Bytes>& certificates);

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

}  // namespace deroracle
