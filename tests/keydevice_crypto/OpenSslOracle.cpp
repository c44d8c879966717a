/*
 * Wraps OpenSSL's EVP layer as a reference for the key layer's own cryptography: DES in ECB and
 * CBC, an ISO 9797-1 CBC-MAC built from those two, MD5, and RSA key generation with private-key
 * decryption. Every block operation goes through RunCipher with padding switched off, so callers
 * must hand in whole 8-byte blocks, and single DES is expressed as two-key triple DES with a
 * repeated key. Cipher and digest failures throw std::runtime_error, while RSA decryption returns
 * an empty vector. RsaKeyPair holds its EVP_PKEY in a hidden State and frees it in the destructor.
 */
#include "OpenSslOracle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace oracle {

namespace {
// The output is sized at data + 16 to leave room for a final block. With padding off, the final
// call adds nothing for block-aligned input and fails on a ragged tail. A null iv passes no IV,
// which is what ECB needs.
Bytes RunCipher(const char* name, const Bytes& key, const Bytes* iv, const Bytes& data,
                bool encrypt) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!cipher || !ctx) throw std::runtime_error("OpenSSL cipher unavailable");
  Bytes out(data.size() + 16);
  int length = 0;
  int tail = 0;
  if (EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv ? iv->data() : nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
      EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, out.data() + length, &tail) != 1)
    throw std::runtime_error("OpenSSL cipher failed");
  // The total length is what Update wrote plus what Final wrote.
  out.resize(static_cast<std::size_t>(length + tail));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return out;
}

// A 16-byte key passes through as K1 K2, and OpenSSL's DES-EDE reuses K1 as the third key. An
// 8-byte key is doubled so that K1 = K2, and E(K) D(K) E(K) reduces to single DES.
Bytes TripleKey(const Bytes& key) {
  if (key.size() == 16) return key;
  Bytes doubled = key;
  doubled.insert(doubled.end(), key.begin(), key.end());
  return doubled;
}
}  // namespace

Bytes DesEcb(const Bytes& key, const Bytes& data, bool encrypt) {
  return RunCipher("DES-EDE-ECB", TripleKey(key), nullptr, data, encrypt);
}

// Padding is always added here, even on aligned data: 0x80 and then zeros up to a multiple of 8.
// So 8 bytes of data become 16 and 0 bytes become 8.
Bytes Iso9797Mac(const Bytes& initialValue, const Bytes& data, const Bytes& key) {
  Bytes padded = data;
  padded.push_back(0x80);
  while (padded.size() % 8) padded.push_back(0x00);
  const Bytes k1(key.begin(), key.begin() + 8);
  // Algorithm 1 is CBC over every block with K1, and the MAC is the last ciphertext block.
  if (key.size() == 8) {
    const Bytes cbc = RunCipher("DES-EDE-CBC", TripleKey(k1), &initialValue, padded, true);
    return Bytes(cbc.end() - 8, cbc.end());
  }
  // Algorithm 3: CBC with K1 up to the last block, that block under K1 K2.
  Bytes chain = initialValue;
  // For a single padded block the head is empty, so the IV itself is the chaining value XORed into
  // the last block.
  const Bytes head(padded.begin(), padded.end() - 8);
  if (!head.empty()) {
    const Bytes cbc = RunCipher("DES-EDE-CBC", TripleKey(k1), &initialValue, head, true);
    chain.assign(cbc.end() - 8, cbc.end());
  }
  Bytes last(padded.end() - 8, padded.end());
  for (int i = 0; i < 8; ++i) last[i] ^= chain[i];
  // The last block, XORed with the chaining value, is encrypted once under the full 16-byte key,
  // which is E(K1) D(K2) E(K1).
  return RunCipher("DES-EDE-ECB", key, nullptr, last, true);
}

Bytes Md5(const Bytes& data) {
  // The buffer is sized for the largest digest OpenSSL can produce and then trimmed to the 16
  // bytes MD5 reports.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("OpenSSL MD5 failed");
  digest.resize(length);
  return digest;
}

struct RsaKeyPair::State {
  EVP_PKEY* key = nullptr;
};

RsaKeyPair::RsaKeyPair(int bits) : state_(std::make_unique<State>()), bits_(bits) {
  // EVP_RSA_gen uses public exponent 65537.
  state_->key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (!state_->key) throw std::runtime_error("RSA key generation failed");
}

RsaKeyPair::~RsaKeyPair() { EVP_PKEY_free(state_->key); }

Bytes RsaKeyPair::Modulus() const {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(state_->key, OSSL_PKEY_PARAM_RSA_N, &n) != 1)
    throw std::runtime_error("RSA modulus unavailable");
  // BN_bn2binpad left-pads with zeros, so the modulus always comes out as bits_ / 8 bytes, even
  // when its top byte is small.
  Bytes modulus(static_cast<std::size_t>(bits_ / 8));
  BN_bn2binpad(n, modulus.data(), static_cast<int>(modulus.size()));
  BN_free(n);
  return modulus;
}

namespace {
// The first decrypt call, with a null output, only asks for the needed size, and the second call
// performs the decryption. Any failed step leaves the result empty, which is how a PKCS#1 padding
// error is reported.
Bytes Decrypt(EVP_PKEY* key, const Bytes& cipher, int padding) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out;
  std::size_t length = 0;
  if (ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
      EVP_PKEY_decrypt(ctx, nullptr, &length, cipher.data(), cipher.size()) == 1) {
    out.resize(length);
    if (EVP_PKEY_decrypt(ctx, out.data(), &length, cipher.data(), cipher.size()) == 1)
      out.resize(length);
    else
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}
}  // namespace

Bytes RsaKeyPair::RawDecrypt(const Bytes& cipher) const {
  return Decrypt(state_->key, cipher, RSA_NO_PADDING);
}

Bytes RsaKeyPair::Pkcs1Decrypt(const Bytes& cipher) const {
  return Decrypt(state_->key, cipher, RSA_PKCS1_PADDING);
}

}  // namespace oracle
