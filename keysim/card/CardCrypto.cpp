#include "keysim/card/CardCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace keysim::crypto {
namespace {

// Single DES and two-key 3DES both run as DES-EDE3 (K K K, K1 K2 K1), which
// OpenSSL 3's default provider offers without the legacy one.
bool Ede3Key(const Bytes& key, std::uint8_t out[24]) {
  if (key.size() == 8) {
    for (int i = 0; i < 3; ++i) std::copy(key.begin(), key.end(), out + 8 * i);
    return true;
  }
  if (key.size() == 16) {
    std::copy(key.begin(), key.end(), out);
    std::copy(key.begin(), key.begin() + 8, out + 16);
    return true;
  }
  return false;
}

bool RunCipher(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv,
               const Bytes& data, bool encrypt, Bytes* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  Bytes result(data.size() + 8);
  int written = 0;
  int tail = 0;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, result.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, result.data() + written, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return false;
  result.resize(static_cast<std::size_t>(written + tail));
  *out = std::move(result);
  return true;
}

}  // namespace

bool DesEcb(const Bytes& key, const Bytes& data, bool encrypt, Bytes* out) {
  std::uint8_t ede3[24];
  if (!Ede3Key(key, ede3) || data.size() % 8 != 0) return false;
  bool ok = data.empty() ? (out->clear(), true)
                         : RunCipher(EVP_des_ede3_ecb(), ede3, nullptr, data, encrypt, out);
  OPENSSL_cleanse(ede3, sizeof ede3);
  return ok;
}

Bytes PadToBlock(const Bytes& data) {
  Bytes out(data);
  if (out.size() % 8 == 0) return out;
  out.push_back(0x80);
  while (out.size() % 8 != 0) out.push_back(0x00);
  return out;
}

Bytes CbcMac(const Bytes& key, const Bytes& data) {
  Bytes padded(data);
  padded.push_back(0x80);
  while (padded.size() % 8 != 0) padded.push_back(0x00);
  Bytes first(key.begin(), key.begin() + 8);
  Bytes chain(8, 0);
  for (std::size_t offset = 0; offset < padded.size(); offset += 8) {
    for (int i = 0; i < 8; ++i) chain[i] ^= padded[offset + i];
    bool last = offset + 8 == padded.size();
    Bytes next;
    DesEcb(last ? key : first, chain, true, &next);
    chain = next;
  }
  Wipe(&first);
  Wipe(&padded);
  return chain;
}

Bytes PinBlock(const Bytes& pinBlockKey, const std::uint8_t* pin, std::size_t length) {
  Bytes pinBytes(pin, pin + length);
  Bytes block = CbcMac(pinBlockKey, pinBytes);
  Wipe(&pinBytes);
  return block;
}

Bytes AsciiPinBlock(const Bytes& pinBlock) {
  std::string hex = ToHex(pinBlock);
  Bytes out(hex.begin(), hex.begin() + 8);
  OPENSSL_cleanse(hex.data(), hex.size());
  return out;
}

bool RandomBytes(std::size_t count, Bytes* out) {
  out->assign(count, 0);
  return count == 0 || RAND_bytes(out->data(), static_cast<int>(count)) == 1;
}

struct RsaKeyPair::Impl {
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

RsaKeyPair::RsaKeyPair() : impl_(std::make_unique<Impl>()) {}
RsaKeyPair::~RsaKeyPair() = default;

std::unique_ptr<RsaKeyPair> RsaKeyPair::Generate(int bits) {
  auto pair = std::make_unique<RsaKeyPair>();
  pair->impl_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (pair->impl_->key == nullptr) return nullptr;
  return pair;
}

std::unique_ptr<RsaKeyPair> RsaKeyPair::FromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
  if (key == nullptr) return nullptr;
  auto pair = std::make_unique<RsaKeyPair>();
  pair->impl_->key = key;
  return pair;
}

Bytes RsaKeyPair::Modulus() const {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(impl_->key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
  Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(impl_->key)));
  BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
  BN_free(n);
  return out;
}

Bytes RsaKeyPair::PrivateDer() const {
  unsigned char* der = nullptr;
  int length = i2d_PrivateKey(impl_->key, &der);
  if (length <= 0) return {};
  Bytes out(der, der + length);
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  return out;
}

namespace {
// The key refuses a block whose padding is wrong. OpenSSL from 3.2 on would
// answer such a block with random bytes (implicit rejection) instead of an
// error; where that switch exists it is turned off, and must stay off.
bool RefuseBadPadding(EVP_PKEY_CTX* ctx) {
  const OSSL_PARAM* settable = EVP_PKEY_CTX_settable_params(ctx);
  if (settable == nullptr || OSSL_PARAM_locate_const(settable, "rsa_pkcs1_implicit_rejection") == nullptr)
    return true;
  unsigned int off = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &off), OSSL_PARAM_construct_end()};
  return EVP_PKEY_CTX_set_params(ctx, params) == 1;
}

bool RsaOperation(EVP_PKEY* key, bool decrypt, const Bytes& in, Bytes* out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (ctx == nullptr) return false;
  bool ok = (decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
  if (ok && decrypt) ok = RefuseBadPadding(ctx);
  size_t length = 0;
  if (ok) {
    ok = (decrypt ? EVP_PKEY_decrypt(ctx, nullptr, &length, in.data(), in.size())
                  : EVP_PKEY_encrypt(ctx, nullptr, &length, in.data(), in.size())) == 1;
  }
  Bytes result(length);
  if (ok) {
    ok = (decrypt ? EVP_PKEY_decrypt(ctx, result.data(), &length, in.data(), in.size())
                  : EVP_PKEY_encrypt(ctx, result.data(), &length, in.data(), in.size())) == 1;
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return false;
  result.resize(length);
  *out = std::move(result);
  return true;
}
}  // namespace

bool RsaKeyPair::DecryptPkcs1(const Bytes& block, Bytes* out) const {
  return RsaOperation(impl_->key, true, block, out);
}

bool RsaKeyPair::EncryptPkcs1(const Bytes& plain, Bytes* out) const {
  return RsaOperation(impl_->key, false, plain, out);
}

}  // namespace keysim::crypto
