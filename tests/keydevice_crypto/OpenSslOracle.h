// OpenSSL as an independent oracle for the key layer's own cryptography.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace oracle {

using Bytes = std::vector<unsigned char>;

// ECB without padding; data a multiple of 8 bytes. A 16-byte key is two-key
// triple DES, an 8-byte key single DES (triple DES with K1 = K2).
Bytes DesEcb(const Bytes& key, const Bytes& data, bool encrypt);

// ISO/IEC 9797-1 padding method 2; MAC algorithm 1 (8-byte key) or 3
// (16-byte key), built from plain CBC and ECB encryption.
Bytes Iso9797Mac(const Bytes& initialValue, const Bytes& data, const Bytes& key);

Bytes Md5(const Bytes& data);

// An RSA key pair generated for the test, exponent 65537.
class RsaKeyPair {
 public:
  explicit RsaKeyPair(int bits);
  ~RsaKeyPair();
  RsaKeyPair(const RsaKeyPair&) = delete;
  RsaKeyPair& operator=(const RsaKeyPair&) = delete;

  // Big-endian, exactly bits / 8 bytes.
  Bytes Modulus() const;
  // The raw private operation: cipher^d mod n, bits / 8 bytes.
  Bytes RawDecrypt(const Bytes& cipher) const;
  // PKCS#1 v1.5 decryption; empty on a padding error.
  Bytes Pkcs1Decrypt(const Bytes& cipher) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int bits_;
};

}  // namespace oracle
