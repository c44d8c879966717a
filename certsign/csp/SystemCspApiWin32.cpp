// The CSP table over CryptoAPI, acquiring the maker's CSP by its name.
#include <windows.h>
#include <wincrypt.h>

#include "certsign/csp/CspApi.h"
#include "common/SystemNames.h"

namespace certsign {
namespace {

bool Acquire(void*, const char* container, CspHandle* provider) {
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextA(&handle, container, names::kCspName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
  *provider = handle;
  return true;
}
void Release(void*, CspHandle provider) { CryptReleaseContext(provider, 0); }
bool EnumContainer(void*, CspHandle provider, bool first, char* name, std::uint32_t capacity) {
  DWORD length = capacity;
  return CryptGetProvParam(provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &length,
                           first ? CRYPT_FIRST : CRYPT_NEXT) != FALSE;
}
bool GetUserKey(void*, CspHandle provider, std::uint32_t keySpec, CspHandle* key) {
  HCRYPTKEY handle = 0;
  if (!CryptGetUserKey(provider, keySpec, &handle)) return false;
  *key = handle;
  return true;
}
void DestroyKey(void*, CspHandle key) { CryptDestroyKey(key); }
bool GetKeyParam(void*, CspHandle key, std::uint32_t param, unsigned char* data, std::uint32_t* length) {
  DWORD size = *length;
  const BOOL ok = CryptGetKeyParam(key, param, data, &size, 0);
  *length = size;
  return ok != FALSE;
}
bool SetKeyParam(void*, CspHandle key, std::uint32_t param, const unsigned char* data) {
  return CryptSetKeyParam(key, param, data, 0) != FALSE;
}
bool SetProvParam(void*, CspHandle provider, std::uint32_t param, const unsigned char* data) {
  return CryptSetProvParam(provider, param, data, 0) != FALSE;
}
bool CreateHash(void*, CspHandle provider, std::uint32_t algorithm, CspHandle* hash) {
  HCRYPTHASH handle = 0;
  if (!CryptCreateHash(provider, algorithm, 0, 0, &handle)) return false;
  *hash = handle;
  return true;
}
bool HashData(void*, CspHandle hash, const unsigned char* data, std::uint32_t length) {
  return CryptHashData(hash, data, length, 0) != FALSE;
}
bool GetHashParam(void*, CspHandle hash, std::uint32_t param, unsigned char* data, std::uint32_t* length) {
  DWORD size = *length;
  const BOOL ok = CryptGetHashParam(hash, param, data, &size, 0);
  *length = size;
  return ok != FALSE;
}
bool SetHashParam(void*, CspHandle hash, std::uint32_t param, const unsigned char* data) {
  return CryptSetHashParam(hash, param, data, 0) != FALSE;
}
bool SignHash(void*, CspHandle hash, std::uint32_t keySpec, unsigned char* signature, std::uint32_t* length) {
  DWORD size = *length;
  const BOOL ok = CryptSignHashA(hash, keySpec, nullptr, 0, signature, &size);
  *length = size;
  return ok != FALSE;
}
void DestroyHash(void*, CspHandle hash) { CryptDestroyHash(hash); }
std::uint32_t LastError(void*) { return GetLastError(); }
bool AcquireNew(void*, const char* container, CspHandle* provider) {
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextA(&handle, container, names::kCspName, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return false;
  *provider = handle;
  return true;
}
bool GenKey(void*, CspHandle provider, std::uint32_t algorithm, std::uint32_t flags, CspHandle* key) {
  HCRYPTKEY handle = 0;
  if (!CryptGenKey(provider, algorithm, flags, &handle)) return false;
  *key = handle;
  return true;
}
bool ExportPublicKey(void*, CspHandle key, unsigned char* blob, std::uint32_t* length) {
  DWORD size = *length;
  const BOOL ok = CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob, &size);
  *length = size;
  return ok != FALSE;
}

constexpr CspApi kSystemApi = {nullptr,     Acquire,      Release,      EnumContainer, GetUserKey, DestroyKey,
                               GetKeyParam, SetKeyParam,  SetProvParam, CreateHash,    HashData,   GetHashParam,
                               SetHashParam, SignHash,    DestroyHash,  LastError,     AcquireNew, GenKey,
                               ExportPublicKey};

}  // namespace

const CspApi& SystemCspApi() { return kSystemApi; }

}  // namespace certsign
