// The simulated CSP's cryptography, with OpenSSL: key pairs, digests (SM3
// with the SM2 Z value), signatures in CryptoAPI's byte order, and the
// certificates tests put into containers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "keysim/card/Bytes.h"
#include "keysim/csp/CspStore.h"

namespace keysim::csp {

// CryptoAPI hash ALG_IDs the CSP knows.
inline constexpr std::uint32_t kCalgMd5 = 0x8003;
inline constexpr std::uint32_t kCalgSha1 = 0x8004;
inline constexpr std::uint32_t kCalgSha256 = 0x800C;
inline constexpr std::uint32_t kCalgSm3 = 0x800F;

// The distinguishing identifier of GM/T 0009 that the Z value hashes when
// the signer names none.
inline constexpr char kSm2DefaultId[] = "1234567812345678";

bool GenerateKey(KeyAlgorithm algorithm, unsigned bits, ContainerKey* key);
// RSA: the modulus big-endian; SM2: X then Y, 32 bytes each, big-endian.
Bytes PublicKey(const ContainerKey& key);
std::size_t DigestLength(std::uint32_t hashAlgorithm);
// The digest of data; for SM3 with an SM2 key, SM3(Z || data) with the
// default identifier (zKey null: plain SM3).
bool Digest(std::uint32_t hashAlgorithm, const ContainerKey* zKey, const Bytes& data, Bytes* digest);
// RSA: PKCS#1 v1.5 over the DigestInfo, little-endian. SM2: r then s over
// the digest as given, 32 bytes each, little-endian.
bool Sign(const ContainerKey& key, std::uint32_t hashAlgorithm, const Bytes& digest, Bytes* signature);

struct CertificateRequest {
  // Subject attributes in order: ("C", "CN"), ("O", "QJ Bank") ...
  std::vector<std::pair<std::string, std::string>> subject;
  Bytes serial;             // content bytes of the serialNumber INTEGER, as given
  std::string notBefore;    // "YYYYMMDDHHMMSSZ"; empty: now
  std::string notAfter;     // empty: a year after notBefore
};

// A self-signed certificate for the key.
bool MakeCertificate(const ContainerKey& key, const CertificateRequest& request, Bytes* der);

}  // namespace keysim::csp
