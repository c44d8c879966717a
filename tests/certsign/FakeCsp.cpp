#include "FakeCsp.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "DerOracle.h"

namespace fakecsp {
namespace {

struct Provider {
  const FakeContainer* container = nullptr;
  std::size_t next = 0;
};
struct KeyObject {
  const FakeKey* key = nullptr;
  const FakeContainer* container = nullptr;
};
struct HashObject {
  std::uint32_t algorithm = 0;
  Bytes data;
  const FakeContainer* container = nullptr;
};

thread_local std::uint32_t lastError = 0;

FakeCsp* Self(void* context) { return static_cast<FakeCsp*>(context); }

bool Injected(void* context, const char* call) {
  FakeCsp* csp = Self(context);
  csp->calls.push_back(call);
  auto it = csp->faults.find(call);
  if (it == csp->faults.end()) return false;
  lastError = it->second;
  return true;
}

bool Fail(std::uint32_t error) {
  lastError = error;
  return false;
}

// A success, with the length the test wants the CSP to claim.
bool Succeed(void* context, const char* call, std::uint32_t* length) {
  auto it = Self(context)->reportedLengths.find(call);
  if (it != Self(context)->reportedLengths.end()) *length = it->second;
  return true;
}

const EVP_MD* Md(std::uint32_t algorithm) {
  switch (algorithm) {
    case 0x8003: return EVP_md5();
    case 0x8004: return EVP_sha1();
    case 0x800C: return EVP_sha256();
    case 0x800F: return EVP_sm3();
  }
  return nullptr;
}

bool Acquire(void* c, const char* name, certsign::CspHandle* out) {
  if (Injected(c, "acquire")) return false;
  auto* p = new Provider();
  if (name) {
    for (const FakeContainer& container : Self(c)->containers)
      if (container.name == name) p->container = &container;
    if (!p->container) {
      delete p;
      return Fail(0x80090016);
    }
  }
  ++Self(c)->open;
  *out = reinterpret_cast<certsign::CspHandle>(p);
  return true;
}
void Release(void* c, certsign::CspHandle h) {
  --Self(c)->open;
  delete reinterpret_cast<Provider*>(h);
}
bool Enum(void* c, certsign::CspHandle h, bool first, char* name, std::uint32_t capacity) {
  if (Injected(c, "enum")) return false;
  auto* p = reinterpret_cast<Provider*>(h);
  if (first) p->next = 0;
  if (p->next >= Self(c)->containers.size()) return Fail(certsign::kErrorNoMoreItems);
  const std::string& n = Self(c)->containers[p->next++].name;
  if (n.size() + 1 > capacity) return Fail(234);
  std::memcpy(name, n.c_str(), n.size() + 1);
  return true;
}
bool GetUserKey(void* c, certsign::CspHandle h, std::uint32_t spec, certsign::CspHandle* out) {
  if (Injected(c, "getUserKey")) return false;
  auto* p = reinterpret_cast<Provider*>(h);
  auto it = p->container->keys.find(spec);
  if (it == p->container->keys.end()) return Fail(0x8009000D);
  ++Self(c)->open;
  *out = reinterpret_cast<certsign::CspHandle>(new KeyObject{&it->second, p->container});
  return true;
}
void DestroyKey(void* c, certsign::CspHandle h) {
  --Self(c)->open;
  delete reinterpret_cast<KeyObject*>(h);
}
bool GetKeyParam(void* c, certsign::CspHandle h, std::uint32_t param, unsigned char* data, std::uint32_t* length) {
  if (Injected(c, "getKeyParam")) return false;
  auto* k = reinterpret_cast<KeyObject*>(h);
  if (param == certsign::kKpAlgId || param == certsign::kKpKeyLength) {
    if (k->container->parameterError) return Fail(k->container->parameterError);
    const std::uint32_t value = param == certsign::kKpAlgId ? k->key->algorithmId : k->key->bits;
    if (*length < 4) return Fail(234);
    std::memcpy(data, &value, 4);
    *length = 4;
    return true;
  }
  if (k->key->certificate.empty()) return Fail(0x8010002C);
  const std::uint32_t size = static_cast<std::uint32_t>(k->key->certificate.size());
  if (data && *length < size) return Fail(234);
  if (data) std::memcpy(data, k->key->certificate.data(), size);
  *length = size;
  return Succeed(c, "getKeyParam", length);
}
// Never stores: the DER it is handed has no length to read it by.
bool SetKeyParam(void* c, certsign::CspHandle, std::uint32_t, const unsigned char*) {
  if (Injected(c, "setKeyParam")) return false;
  return Fail(0x80090009);
}
bool SetProvParam(void* c, certsign::CspHandle, std::uint32_t param, const unsigned char* data) {
  if (Injected(c, "setProvParam")) return false;
  if (param == certsign::kPpSignaturePin) Self(c)->lastPin = reinterpret_cast<const char*>(data);
  return true;
}
bool CreateHash(void* c, certsign::CspHandle h, std::uint32_t algorithm, certsign::CspHandle* out) {
  if (Injected(c, "createHash")) return false;
  if (!Md(algorithm)) return Fail(0x80090008);
  ++Self(c)->open;
  *out = reinterpret_cast<certsign::CspHandle>(
      new HashObject{algorithm, {}, reinterpret_cast<Provider*>(h)->container});
  return true;
}
bool HashData(void* c, certsign::CspHandle h, const unsigned char* data, std::uint32_t length) {
  if (Injected(c, "hashData")) return false;
  auto* hash = reinterpret_cast<HashObject*>(h);
  hash->data.insert(hash->data.end(), data, data + length);
  return true;
}
// The value is only passed through by the request code; signing hashes the data itself.
bool GetHashParam(void*, certsign::CspHandle h, std::uint32_t param, unsigned char* data, std::uint32_t* length) {
  auto* hash = reinterpret_cast<HashObject*>(h);
  unsigned int size = 0;
  unsigned char value[EVP_MAX_MD_SIZE];
  if (param != certsign::kHpHashValue ||
      !EVP_Digest(hash->data.data(), hash->data.size(), value, &size, Md(hash->algorithm), nullptr))
    return Fail(0x80090009);
  if (*length < size) return Fail(234);
  std::memcpy(data, value, size);
  *length = size;
  return true;
}
bool SetHashParam(void*, certsign::CspHandle, std::uint32_t param, const unsigned char*) {
  return param == certsign::kHpHashValue ? true : Fail(0x80090009);
}

// RSA: PKCS#1 v1.5 little-endian; SM2 over SM3(Z || data) with the default
// identifier, r then s little-endian.
bool SignHash(void* c, certsign::CspHandle h, std::uint32_t spec, unsigned char* out, std::uint32_t* length) {
  if (Injected(c, "signHash")) return false;
  auto* hash = reinterpret_cast<HashObject*>(h);
  const FakeKey& key = hash->container->keys.at(spec);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  const bool sm2 = (key.algorithmId & 0x1E00) == 0x1E00;
  if (sm2) {
    pctx = EVP_PKEY_CTX_new(key.key.get(), nullptr);
    EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  }
  Bytes der(600);
  size_t size = der.size();
  const bool ok = EVP_DigestSignInit(ctx, nullptr, Md(hash->algorithm), nullptr, key.key.get()) > 0 &&
                  EVP_DigestSign(ctx, der.data(), &size, hash->data.data(), hash->data.size()) > 0;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  if (!ok) return Fail(0x80090020);
  der.resize(size);
  Bytes value;
  if (sm2) {
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    Bytes r(32), s(32);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), r.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), s.data(), 32);
    ECDSA_SIG_free(sig);
    std::reverse(r.begin(), r.end());
    std::reverse(s.begin(), s.end());
    value = r;
    value.insert(value.end(), s.begin(), s.end());
  } else {
    value.assign(der.rbegin(), der.rend());
  }
  if (*length < value.size()) return Fail(234);
  std::memcpy(out, value.data(), value.size());
  *length = static_cast<std::uint32_t>(value.size());
  Self(c)->lastSignature = value;
  return Succeed(c, "signHash", length);
}
void DestroyHash(void* c, certsign::CspHandle h) {
  --Self(c)->open;
  delete reinterpret_cast<HashObject*>(h);
}
std::uint32_t LastError(void*) { return lastError; }

bool AcquireNew(void* c, const char* name, certsign::CspHandle* out) {
  if (Injected(c, "acquireNew")) return false;
  for (const FakeContainer& container : Self(c)->containers)
    if (container.name == name) return Fail(0x8009000F);  // NTE_EXISTS
  Self(c)->containers.push_back(FakeContainer{name, {}, 0});
  ++Self(c)->open;
  *out = reinterpret_cast<certsign::CspHandle>(new Provider{&Self(c)->containers.back(), 0});
  return true;
}

bool GenKey(void* c, certsign::CspHandle h, std::uint32_t algorithm, std::uint32_t flags, certsign::CspHandle* out) {
  if (Injected(c, "genKey")) return false;
  auto* container = const_cast<FakeContainer*>(reinterpret_cast<Provider*>(h)->container);
  std::uint32_t spec = certsign::kAtSignature;
  if (algorithm == 0x2400) {
    const int bits = static_cast<int>(Self(c)->generatedBits ? Self(c)->generatedBits : flags >> 16);
    container->keys[spec] = MakeRsaKey(bits, algorithm, false);
  } else if (algorithm == 0x3E00 || algorithm == 0xBE00) {
    if (algorithm == 0xBE00) spec = certsign::kAtKeyExchange;
    container->keys[spec] = MakeSm2Key(algorithm, false);
  } else {
    return Fail(0x80090008);  // NTE_BAD_ALGID
  }
  ++Self(c)->open;
  *out = reinterpret_cast<certsign::CspHandle>(new KeyObject{&container->keys[spec], container});
  return true;
}

// PUBLICKEYBLOB as the maker's CSP lays it out: RSA with RSAPUBKEY and the
// modulus little-endian at 20; SM2 with X at 12 and Y at 76, little-endian.
bool ExportPublicKey(void* c, certsign::CspHandle h, unsigned char* blob, std::uint32_t* length) {
  if (Injected(c, "exportPublicKey")) return false;
  const FakeKey& key = *reinterpret_cast<KeyObject*>(h)->key;
  Bytes out(8, 0);
  out[0] = 6;  // PUBLICKEYBLOB
  out[1] = 2;
  std::memcpy(&out[4], &key.algorithmId, 4);
  if ((key.algorithmId & 0x1E00) == 0x1E00) {
    unsigned char point[65];
    size_t pointLength = 0;
    EVP_PKEY_get_octet_string_param(key.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLength);
    out.resize(8 + 4 + 64 + 64, 0);
    const std::uint32_t bits = 256;
    std::memcpy(&out[8], &bits, 4);
    std::reverse_copy(point + 1, point + 33, out.begin() + 12);
    std::reverse_copy(point + 33, point + 65, out.begin() + 76);
  } else {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key.key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    const std::uint32_t magic = 0x31415352, bits = key.bits, exponent = 65537;  // "RSA1"
    out.resize(20 + bits / 8, 0);
    std::memcpy(&out[8], &magic, 4);
    std::memcpy(&out[12], &bits, 4);
    std::memcpy(&out[16], &exponent, 4);
    BN_bn2lebinpad(n, &out[20], static_cast<int>(bits / 8));
    BN_free(n);
  }
  if (blob && *length < out.size()) return Fail(234);
  if (blob) std::memcpy(blob, out.data(), out.size());
  *length = static_cast<std::uint32_t>(out.size());
  return Succeed(c, "exportPublicKey", length);
}

Bytes SelfSigned(EVP_PKEY* key, bool sm2, const std::string& commonName) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 0x5A17);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, sm2 ? EVP_sm3() : EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

}  // namespace

FakeCsp::FakeCsp()
    : api_{this,        Acquire,     Release,      Enum,         GetUserKey, DestroyKey,
           GetKeyParam, SetKeyParam, SetProvParam, CreateHash,   HashData,   GetHashParam,
           SetHashParam, SignHash,   DestroyHash,  LastError,  AcquireNew, GenKey,
           ExportPublicKey} {}

FakeKey MakeRsaKey(int bits, std::uint32_t algorithmId, bool withCertificate, const std::string& commonName) {
  FakeKey key;
  key.algorithmId = algorithmId;
  key.bits = static_cast<std::uint32_t>(bits);
  key.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), EVP_PKEY_free);
  if (withCertificate) key.certificate = SelfSigned(key.key.get(), false, commonName);
  return key;
}

FakeKey MakeSm2Key(std::uint32_t algorithmId, bool withCertificate, const std::string& commonName) {
  FakeKey key;
  key.algorithmId = algorithmId;
  key.bits = 256;
  key.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
  if (withCertificate) key.certificate = SelfSigned(key.key.get(), true, commonName);
  return key;
}

}  // namespace fakecsp
