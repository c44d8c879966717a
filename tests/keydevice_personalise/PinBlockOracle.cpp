/*
 * Computes the ASCII PIN block with OpenSSL as an independent check on the values the product
 * installs. The PIN is padded with 0x80 and zeros and encrypted in CBC mode with a zero IV under
 * the PIN block key repeated three times. The first four bytes of the last cipher block are then
 * written as eight upper-case hex characters. AsciiPinBlockHex gives the hex of those characters.
 */
#include "PinBlockOracle.h"

#include <openssl/evp.h>

#include <cstdio>

#include "keydevice/crypto/SystemKeys.h"

namespace pin_oracle {
namespace {
using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Reads two digits at a time; a trailing odd digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

// Single DES as three equal 3DES keys.
Bytes AsciiPinBlock(const std::string& pin) {
  const Bytes key = FromHex(keydevice::PinBlockKey);
  Bytes triple = key;
  triple.insert(triple.end(), key.begin(), key.end());
  triple.insert(triple.end(), key.begin(), key.end());
  Bytes data(pin.begin(), pin.end());
  // For example, an eight-digit PIN becomes 16 bytes and a six-digit PIN becomes 8.
  data.push_back(0x80);
  while (data.size() % 8) data.push_back(0);
  unsigned char iv[8] = {};
  Bytes out(data.size() + 8);
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, triple.data(), iv);
  // Padding is off because the data is already a whole number of blocks, so EncryptUpdate sets n
  // to data.size() and no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  static const char digits[] = "0123456789ABCDEF";
  Bytes ascii;
  for (int i = 0; i < 4; ++i) {
    // n - 8 is the start of the last cipher block, which in CBC is the MAC.
    const unsigned char b = out[static_cast<std::size_t>(n) - 8 + static_cast<std::size_t>(i)];
    ascii.push_back(static_cast<unsigned char>(digits[b >> 4]));
    ascii.push_back(static_cast<unsigned char>(digits[b & 0xF]));
  }
  return ascii;
}

std::string AsciiPinBlockHex(const std::string& pin) {
  std::string hex;
  char digits[3];
  for (unsigned char b : AsciiPinBlock(pin)) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

}  // namespace pin_oracle
