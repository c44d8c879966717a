#include "CardOracle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "keysim/card/KeyValues.h"

namespace oracle {

Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Bytes Des(const Bytes& key, const Bytes& data, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_des_ede_ecb() : EVP_des_ede3_ecb();
  Bytes material = key;
  if (key.size() == 8) {
    material.insert(material.end(), key.begin(), key.end());
    material.insert(material.end(), key.begin(), key.end());
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CipherInit_ex(ctx, cipher, nullptr, material.data(), nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

Bytes Pad(const Bytes& data) {
  Bytes out = data;
  if (out.size() % 8 == 0) return out;
  out.push_back(0x80);
  while (out.size() % 8) out.push_back(0);
  return out;
}

Bytes PinBlock(const std::string& pin) {
  Bytes key(std::begin(keysim::values::kPinBlockKey), std::end(keysim::values::kPinBlockKey));
  Bytes data(pin.begin(), pin.end());
  data.push_back(0x80);
  while (data.size() % 8) data.push_back(0);
  // CBC with a zero IV; the MAC is the last block.
  Bytes material = key;
  material.insert(material.end(), key.begin(), key.end());
  material.insert(material.end(), key.begin(), key.end());
  unsigned char iv[8] = {0};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 8);
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, material.data(), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  return Bytes(out.begin() + n - 8, out.begin() + n);
}

Bytes AsciiForm(const Bytes& pinBlock) {
  std::string hex = Hex(pinBlock).substr(0, 8);
  return Bytes(hex.begin(), hex.end());
}

namespace {
Bytes RsaEncryptWith(const Bytes& modulus, const Bytes& plain, int padding) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, 65537);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(fromData);
  EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
  std::size_t length = 0;
  EVP_PKEY_encrypt(ctx, nullptr, &length, plain.data(), plain.size());
  Bytes out(length);
  EVP_PKEY_encrypt(ctx, out.data(), &length, plain.data(), plain.size());
  out.resize(length);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(fromData);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return out;
}
}  // namespace

Bytes RsaEncrypt(const Bytes& modulus, const Bytes& plain) { return RsaEncryptWith(modulus, plain, RSA_PKCS1_PADDING); }

Bytes RsaEncryptRaw(const Bytes& modulus, const Bytes& block) { return RsaEncryptWith(modulus, block, RSA_NO_PADDING); }

Bytes WrapCommand(const Bytes& sessionKey, const Bytes& command) {
  Bytes plain{static_cast<std::uint8_t>(command.size() >> 8), static_cast<std::uint8_t>(command.size() & 0xFF)};
  plain.insert(plain.end(), command.begin(), command.end());
  Bytes cipher = Des(sessionKey, Pad(plain), true);
  Bytes out{0x01};
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

bool UnwrapResponse(const Bytes& sessionKey, const Bytes& answer, Bytes* plain) {
  if (answer.size() < 9 || (answer.size() - 1) % 8 != 0) return false;
  Bytes decrypted = Des(sessionKey, Bytes(answer.begin() + 1, answer.end()), false);
  std::size_t length = static_cast<std::size_t>(decrypted[0] << 8 | decrypted[1]);
  if (length + 2 > decrypted.size()) return false;
  *plain = Bytes(decrypted.begin() + 2, decrypted.begin() + 2 + length);
  return true;
}

}  // namespace oracle
