#include "tests/pkcs11/FakeKeys.h"

#include <openssl/rsa.h>

namespace zuveda::test {
namespace {
FakeKeys* installed = nullptr;
TokenBackend* Attach() { return installed; }
void Detach() {}
}  // namespace

FakeKey* FakeKeys::Find(const std::string& devicePath) {
  for (FakeKey& k : keys)
    if (k.key.devicePath == devicePath) return &k;
  return nullptr;
}

std::vector<PluggedKey> FakeKeys::Keys() {
  std::vector<PluggedKey> out;
  for (const FakeKey& k : keys)
    if (k.plugged) out.push_back(k.key);
  return out;
}

bool FakeKeys::Containers(const PluggedKey& key, std::vector<Container>* containers) {
  FakeKey* k = Find(key.devicePath);
  if (!k || !k->plugged) return false;
  *containers = k->containers;
  return true;
}

std::uint32_t FakeKeys::VerifyUserPin(const PluggedKey& key, const unsigned char* pin, std::size_t length) {
  ++verifyCalls;
  FakeKey* k = Find(key.devicePath);
  if (!k || !k->plugged) return kKeyGone;
  lastPin.assign(reinterpret_cast<const char*>(pin), length);
  return k->verifyResult;
}

std::uint32_t FakeKeys::Sign(const PluggedKey& key, const std::string& container, KeySpec, std::uint32_t hashAlgorithm,
                             const unsigned char* pin, std::size_t pinLength, const Bytes& digest, Bytes* signature) {
  ++signCalls;
  FakeKey* k = Find(key.devicePath);
  if (!k || !k->plugged) return kKeyGone;
  lastPin.assign(reinterpret_cast<const char*>(pin), pinLength);
  lastHash = hashAlgorithm;
  lastDigest = digest;
  if (signResult) return signResult;
  EVP_PKEY* signer = k->signers[container];
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(signer, nullptr);
  size_t length = 0;
  bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_CTX_set_signature_md(ctx, hashAlgorithm == kHashSha256 ? EVP_sha256()
                                                : hashAlgorithm == kHashSha1 ? EVP_sha1() : EVP_md5()) > 0 &&
            EVP_PKEY_sign(ctx, nullptr, &length, digest.data(), digest.size()) > 0;
  signature->resize(length);
  ok = ok && EVP_PKEY_sign(ctx, signature->data(), &length, digest.data(), digest.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  return ok ? 0 : kKeyRefused;
}

FakeKeysInstalled::FakeKeysInstalled(FakeKeys* keys) {
  installed = keys;
  BackendHooks hooks;
  hooks.attach = Attach;
  hooks.detach = Detach;
  SetBackendHooks(hooks);
}

FakeKeysInstalled::~FakeKeysInstalled() {
  SetBackendHooks(BackendHooks{});
  installed = nullptr;
}

}  // namespace zuveda::test
