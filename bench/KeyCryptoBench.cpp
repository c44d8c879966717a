// The key layer's own cryptography timed beside OpenSSL's equivalents in one
// run. After the usual table (on stderr) it prints, on stdout, one line per
// figure and one per comparison:
//   bench NAME VALUE us     (median CPU time per call)
//   ratio NAME VALUE        (ours divided by OpenSSL's)
// CPU time rather than wall time: the machines running this are shared, and
// a descheduled thread should not count against either side.
#include "keydevice/crypto/DesCipher.h"
#include "keydevice/crypto/DesMac.h"
#include "keydevice/crypto/Md5.h"
#include "keydevice/crypto/RsaPublicEncrypt.h"
#include "bench/MedianRun.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

Bytes Pattern(std::size_t length, unsigned seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(seed + 131 * i);
  return bytes;
}

std::string HexOf(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

void Fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// --- 3DES-ECB on 512 bytes -------------------------------------------------

const Bytes kTdeaKey = Pattern(16, 3);
const Bytes kData512 = Pattern(512, 5);

void OursDes3Ecb512(benchmark::State& state) {
  const std::string data = HexOf(kData512);
  const std::string key = HexOf(kTdeaKey);
  char out[2 * keydevice::kDesCipherMaxDataBytes + 1];
  for (auto _ : state) {
    int length = sizeof out;
    if (!keydevice::DesCipher(data.c_str(), key.c_str(), 1, out, &length)) return Fail(state, "DesCipher");
    benchmark::DoNotOptimize(out);
  }
}

// Key set-up is part of every call on both sides.
void OpenSslDes3Ecb512(benchmark::State& state) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char out[512 + 16];
  for (auto _ : state) {
    int length = 0;
    int tail = 0;
    if (EVP_EncryptInit_ex2(ctx, cipher, kTdeaKey.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, out, &length, kData512.data(), 512) != 1 ||
        EVP_EncryptFinal_ex(ctx, out + length, &tail) != 1)
      return Fail(state, "EVP 3DES");
    benchmark::DoNotOptimize(out);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

// --- CBC-MAC (algorithm 3) on 64 bytes ---------------------------------------

const Bytes kData64 = Pattern(64, 9);
const Bytes kInitialValue(8, 0);

void OursDesMac64(benchmark::State& state) {
  const std::string data = HexOf(kData64);
  const std::string key = HexOf(kTdeaKey);
  const std::string iv = HexOf(kInitialValue);
  char out[17];
  for (auto _ : state) {
    int length = sizeof out;
    if (!keydevice::DesMac(iv.c_str(), data.c_str(), key.c_str(), out, &length)) return Fail(state, "DesMac");
    benchmark::DoNotOptimize(out);
  }
}

// The same MAC from EVP: single-DES CBC (DES-EDE with K1 K1) over the data,
// then the padding block chained and encrypted under K1 K2.
void OpenSslDesMac64(benchmark::State& state) {
  EVP_CIPHER* cbc = EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr);
  EVP_CIPHER* ecb = EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes k1k1(kTdeaKey.begin(), kTdeaKey.begin() + 8);
  k1k1.insert(k1k1.end(), kTdeaKey.begin(), kTdeaKey.begin() + 8);
  unsigned char chained[64 + 16];
  unsigned char last[8 + 16];
  for (auto _ : state) {
    int length = 0;
    int tail = 0;
    if (EVP_EncryptInit_ex2(ctx, cbc, k1k1.data(), kInitialValue.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, chained, &length, kData64.data(), 64) != 1)
      return Fail(state, "EVP CBC");
    unsigned char block[8] = {0x80};
    for (int i = 0; i < 8; ++i) block[i] ^= chained[56 + i];
    if (EVP_EncryptInit_ex2(ctx, ecb, kTdeaKey.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, last, &length, block, 8) != 1 ||
        EVP_EncryptFinal_ex(ctx, last + length, &tail) != 1)
      return Fail(state, "EVP ECB");
    benchmark::DoNotOptimize(last);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(ecb);
  EVP_CIPHER_free(cbc);
}

// --- MD5 on 1 KiB -------------------------------------------------------------

const Bytes kData1k = Pattern(1024, 11);

void OursMd51k(benchmark::State& state) {
  unsigned char digest[keydevice::kMd5DigestBytes];
  for (auto _ : state) {
    keydevice::Md5Digest(kData1k.data(), kData1k.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
}

void OpenSslMd51k(benchmark::State& state) {
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned length = 0;
    if (EVP_Digest(kData1k.data(), kData1k.size(), digest, &length, md5, nullptr) != 1)
      return Fail(state, "EVP MD5");
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(md5);
}

// --- RSA public encryption, PKCS#1 v1.5, of a 16-byte session key ---------------

struct RsaFixture {
  EVP_PKEY* key = nullptr;
  Bytes modulus;
};

const RsaFixture& RsaKey(int bits) {
  static std::map<int, RsaFixture> keys;
  RsaFixture& fixture = keys[bits];
  if (!fixture.key) {
    fixture.key = EVP_RSA_gen(static_cast<unsigned>(bits));
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(fixture.key, OSSL_PKEY_PARAM_RSA_N, &n);
    fixture.modulus.resize(static_cast<std::size_t>(bits / 8));
    BN_bn2binpad(n, fixture.modulus.data(), static_cast<int>(fixture.modulus.size()));
    BN_free(n);
  }
  return fixture;
}

const Bytes kSessionKey = Pattern(16, 13);

void OursRsaPublic(benchmark::State& state, int bits) {
  const RsaFixture& key = RsaKey(bits);
  Bytes out(static_cast<std::size_t>(bits / 8));
  for (auto _ : state) {
    std::size_t length = out.size();
    if (keydevice::RsaPublicEncrypt(static_cast<unsigned>(bits), key.modulus.data(), kSessionKey.data(),
                                    kSessionKey.size(), out.data(), &length) != 0)
      return Fail(state, "RsaPublicEncrypt");
    benchmark::DoNotOptimize(out.data());
  }
}

void OpenSslRsaPublic(benchmark::State& state, int bits) {
  const RsaFixture& key = RsaKey(bits);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.key, nullptr);
  if (!ctx || EVP_PKEY_encrypt_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1)
    return Fail(state, "EVP RSA context");
  Bytes out(static_cast<std::size_t>(bits / 8));
  for (auto _ : state) {
    std::size_t length = out.size();
    if (EVP_PKEY_encrypt(ctx, out.data(), &length, kSessionKey.data(), kSessionKey.size()) != 1)
      return Fail(state, "EVP RSA encrypt");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_PKEY_CTX_free(ctx);
}

// --- Collection of the medians -------------------------------------------------

const char* const kFigures[] = {"des3_ecb_512", "des_mac_64", "md5_1k", "rsa1024_public",
                                "rsa2048_public"};

void Register() {
  auto add = [](const std::string& name, auto function) {
    benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMicrosecond);
  };
  add("des3_ecb_512", OursDes3Ecb512);
  add("des3_ecb_512_openssl", OpenSslDes3Ecb512);
  add("des_mac_64", OursDesMac64);
  add("des_mac_64_openssl", OpenSslDesMac64);
  add("md5_1k", OursMd51k);
  add("md5_1k_openssl", OpenSslMd51k);
  add("rsa1024_public", [](benchmark::State& s) { OursRsaPublic(s, 1024); });
  add("rsa1024_public_openssl", [](benchmark::State& s) { OpenSslRsaPublic(s, 1024); });
  add("rsa2048_public", [](benchmark::State& s) { OursRsaPublic(s, 2048); });
  add("rsa2048_public_openssl", [](benchmark::State& s) { OpenSslRsaPublic(s, 2048); });
}
}  // namespace

int main(int argc, char** argv) {
  bench::InitializeForMedians(argc, argv);
  Register();

  bench::MedianCollector collector;
  bench::RunForMedians(&collector);

  int missing = 0;
  for (const char* figure : kFigures) {
    const std::string reference = std::string(figure) + "_openssl";
    for (const std::string& name : {std::string(figure), reference}) {
      if (!collector.medians.count(name)) {
        ++missing;
        continue;
      }
      std::printf("bench %s %.3f us\n", name.c_str(), collector.medians[name]);
    }
    if (collector.medians.count(figure) && collector.medians.count(reference))
      std::printf("ratio %s %.2f\n", figure, collector.medians[figure] / collector.medians[reference]);
  }
  benchmark::Shutdown();
  return missing == 0 ? 0 : 1;
}
