#include "FakeCsp.h"

#include <openssl/ecdsa.h>
#include <openssl/bn.h>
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
  return true;
}
bool SetKeyParam(void*, certsign::CspHandle, std::uint32_t, const unsigned char*) { return Fail(0x80090009); }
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
bool GetHashParam(void*, certsign::CspHandle, std::uint32_t, unsigned char*, std::uint32_t*) { return Fail(0x80090009); }
bool SetHashParam(void*, certsign::CspHandle, std::uint32_t, const unsigned char*) { return Fail(0x80090009); }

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
  return true;
}
void DestroyHash(void* c, certsign::CspHandle h) {
  --Self(c)->open;
  delete reinterpret_cast<HashObject*>(h);
}
std::uint32_t LastError(void*) { return lastError; }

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
           SetHashParam, SignHash,   DestroyHash,  LastError,  nullptr,    nullptr,
           nullptr} {}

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
