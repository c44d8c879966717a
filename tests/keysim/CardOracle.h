// The host's side of the key's cryptography, written straight on OpenSSL's
// EVP interface so that tests check the simulator with code it does not use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text);
std::string Hex(const Bytes& bytes);

// Single DES (8-byte key) or two-key 3DES (16-byte key), ECB, no padding.
Bytes Des(const Bytes& key, const Bytes& data, bool encrypt);
// 0x80 and zeros to a multiple of 8, nothing when already a multiple.
Bytes Pad(const Bytes& data);
// ISO 9797-1 MAC algorithm 1, padding method 2, zero IV, 8-byte key.
Bytes PinBlock(const std::string& pin);
Bytes AsciiForm(const Bytes& pinBlock);
// RSA PKCS#1 v1.5 encryption under a modulus with exponent 65537.
Bytes RsaEncrypt(const Bytes& modulus, const Bytes& plain);
// The modulus-sized block as it is, without padding: for blocks whose
// padding is wrong on purpose.
Bytes RsaEncryptRaw(const Bytes& modulus, const Bytes& block);

// The host's secure-messaging wrapping.
Bytes WrapCommand(const Bytes& sessionKey, const Bytes& command);
// Returns false when the answer is not a protected body; *plain receives
// the decrypted length-prefixed response without padding.
bool UnwrapResponse(const Bytes& sessionKey, const Bytes& answer, Bytes* plain);

}  // namespace oracle
