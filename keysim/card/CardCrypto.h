// The key's own cryptography, on OpenSSL 3: DES and two-key 3DES in ECB, the
// PIN block MAC, card challenges and the secure-messaging RSA-1024 pair.
#pragma once

#include <cstddef>
#include <memory>

#include "keysim/card/Bytes.h"

namespace keysim::crypto {

// ECB over whole 8-byte blocks: an 8-byte key is single DES, a 16-byte key
// two-key 3DES (K1 K2 K1). False for another key length or a partial block.
bool DesEcb(const Bytes& key, const Bytes& data, bool encrypt, Bytes* out);

// 0x80 and zero bytes up to a multiple of 8; nothing when already a multiple.
Bytes PadToBlock(const Bytes& data);

// ISO 9797-1 padding method 2, MAC algorithm 1 (8-byte key) or 3 (16-byte
// key), zero initial value.
Bytes CbcMac(const Bytes& key, const Bytes& data);

// The PIN block of a PIN under an 8-byte key, and its ASCII form (the codes
// of the first eight hex digits) compared by keys without file 00EF.
Bytes PinBlock(const Bytes& pinBlockKey, const std::uint8_t* pin, std::size_t length);
Bytes AsciiPinBlock(const Bytes& pinBlock);

bool RandomBytes(std::size_t count, Bytes* out);

// The key's secure-messaging pair.
class RsaKeyPair {
 public:
  RsaKeyPair();
  ~RsaKeyPair();
  RsaKeyPair(const RsaKeyPair&) = delete;
  RsaKeyPair& operator=(const RsaKeyPair&) = delete;

  static std::unique_ptr<RsaKeyPair> Generate(int bits);
  static std::unique_ptr<RsaKeyPair> FromDer(const Bytes& der);

  Bytes Modulus() const;       // big-endian, exactly bits / 8 bytes
  Bytes PrivateDer() const;    // for the state file
  // PKCS#1 v1.5 type-2 decryption; false when the block is not well formed.
  bool DecryptPkcs1(const Bytes& block, Bytes* out) const;
  // For tests: the matching public operation with OpenSSL's padding.
  bool EncryptPkcs1(const Bytes& plain, Bytes* out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keysim::crypto
