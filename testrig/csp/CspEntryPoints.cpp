// The 23 entry points CryptoAPI calls in a CSP. Containers, keys and PIN
// checks live on the simulated key in keysimd; this DLL keeps handles, hash
// data and the context's PIN, and answers in CryptoAPI's formats.
#include <windows.h>
#include <wincrypt.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "testrig/csp/CspLink.h"
#include "testrig/csp/CspObjects.h"

using namespace cspstandin;

namespace {

constexpr DWORD kCalgSm3 = 0x800F;
constexpr ALG_ID kCalgSm2Signature = 0x3E00;
constexpr ALG_ID kCalgSm2Exchange = 0xBE00;
constexpr DWORD kSm2Bits = 256;
constexpr DWORD kSm2GenerateFlag = 0x01000000;
constexpr std::size_t kSm2Half = 32;
// The whole hash input travels to the key in one request.
constexpr std::size_t kMaxHashData = 96 * 1024;
constexpr char kProviderName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";
constexpr DWORD kNoSuchCertificate = 0x8010002C;  // SCARD_E_NO_SUCH_CERTIFICATE
DWORD runtimeTlsSlot = TLS_OUT_OF_INDEXES;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Checks whether keysimd's fault list names this entry point; when it does, the listed error is
// set as the last error and the caller returns FALSE without doing the call's work. With no
// context, no fault can apply.
bool Injected(const Context* context, const char* call) {
  if (!context) return false;
  auto it = context->callFaults.find(call);
  if (it == context->callFaults.end()) return false;
  SetLastError(it->second);
  return true;
}

// CryptoAPI's two-call buffer rule.
BOOL Answer(const void* data, DWORD length, BYTE* out, DWORD* outLength) {
  if (!outLength) return Fail(ERROR_INVALID_PARAMETER);
  if (!out) {
    *outLength = length;
    return TRUE;
  }
  if (*outLength < length) {
    *outLength = length;
    return Fail(ERROR_MORE_DATA);
  }
  if (length) std::memcpy(out, data, length);
  *outLength = length;
  return TRUE;
}

BOOL AnswerDword(DWORD value, BYTE* out, DWORD* outLength) { return Answer(&value, sizeof value, out, outLength); }

// Zeroes the characters before clearing, so a PIN held in the string does not stay in its released
// memory.
void WipeText(std::string* text) {
  if (!text->empty()) SecureZeroMemory(&(*text)[0], text->size());
  text->clear();
}

// Each reply word of the form name=value maps an entry point's name to an error parsed as hex.
// Words without '=' are skipped. An empty reply leaves callFaults empty, so Injected never fires.
std::uint32_t FetchFaults(Context* context) {
  std::string reply;
  if (std::uint32_t error = CspRequest("FAULTS", "", &reply)) return error;
  std::istringstream words(reply);
  std::string word;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos)
      context->callFaults[word.substr(0, eq)] = static_cast<DWORD>(std::strtoul(word.c_str() + eq + 1, nullptr, 16));
  }
  return 0;
}

// OPEN answers one line per item. A "container" line carries a hex error that CPGetKeyParam
// returns for KP_ALGID and KP_KEYLEN, with 0 meaning none. Each "key" line gives spec, hex ALG_ID,
// bits, public key and certificate. The key list is rebuilt from scratch, so a reload after GENKEY
// replaces stale snapshots.
std::uint32_t LoadContainer(Context* context) {
  std::string reply;
  std::vector<std::string> lines;
  if (std::uint32_t error = CspRequest("OPEN", context->container, &reply, &lines)) return error;
  context->keys.clear();
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "container") {
      std::string parameterError;
      in >> parameterError;
      context->parameterError = static_cast<DWORD>(std::strtoul(parameterError.c_str(), nullptr, 16));
    } else if (kind == "key") {
      KeySnapshot key;
      std::string algorithm, publicKey, certificate;
      in >> key.spec >> algorithm >> key.bits >> publicKey >> certificate;
      key.algorithmId = static_cast<DWORD>(std::strtoul(algorithm.c_str(), nullptr, 16));
      Unhex(publicKey, &key.publicKey);
      Unhex(certificate, &key.certificate);
      context->keys.push_back(std::move(key));
    }
  }
  return 0;
}

// Tests ALG_ID bits rather than equality, so both SM2 IDs match. 0x3E00 & 0x1E00 and 0xBE00 &
// 0x1E00 both give 0x1E00, while CALG_RSA_SIGN 0x2400 gives 0x0400.
bool IsSm2(DWORD algorithmId) { return (algorithmId & 0x1E00) == 0x1E00; }

// SM2 signatures are two 32-byte halves, 64 bytes. RSA signatures are the modulus size, so 2048
// bits gives 256 bytes.
DWORD SignatureLength(const KeySnapshot& key) { return IsSm2(key.algorithmId) ? 2 * kSm2Half : key.bits / 8; }

// The hash value, asked of the key once: SM3 there includes the Z value of
// the container's SM2 key.
std::uint32_t FinishHash(Hash* hash) {
  // A value already present, whether from an earlier finish or from CPSetHashParam, is reused
  // without another DIGEST request.
  if (!hash->value.empty()) return 0;
  char algorithm[16];
  std::snprintf(algorithm, sizeof algorithm, "%X", hash->algorithm);
  // "-" stands in the request when the context has no container, since an empty word would shift
  // the arguments.
  const std::string container = hash->context->container.empty() ? "-" : hash->context->container;
  std::string reply;
  if (std::uint32_t error =
          CspRequest("DIGEST", container + " " + algorithm + " " + Hex(hash->data.data(), hash->data.size()), &reply))
    return error;
  return Unhex(reply, &hash->value) && !hash->value.empty() ? 0 : NTE_FAIL;
}

// Doubles as the list of hashes CPCreateHash accepts: any ALG_ID answered with 0 is refused there.
DWORD HashLength(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_MD5: return 16;
    case CALG_SHA1: return 20;
    case CALG_SHA_256: return 32;
    case kCalgSm3: return 32;
    default: return 0;
  }
}

// PUBLICKEYBLOB: RSA as BLOBHEADER, RSAPUBKEY and the modulus
// little-endian (offset 20); SM2 as BLOBHEADER, the bit length, X in a
// 64-byte field at 12 and Y in one at 76, each value little-endian.
Bytes PublicKeyBlob(const KeySnapshot& key) {
  // BLOBHEADER: type, version, two reserved zero bytes, then aiKeyAlg at offset 4.
  Bytes blob(8, 0);
  blob[0] = PUBLICKEYBLOB;
  blob[1] = CUR_BLOB_VERSION;
  std::memcpy(&blob[4], &key.algorithmId, 4);
  if (IsSm2(key.algorithmId)) {
    // 8 + 4 + 64 + 64 = 140 bytes. The public key is X then Y, 32 bytes each, so the upper 32
    // bytes of each 64-byte field stay zero.
    blob.resize(8 + 4 + 64 + 64, 0);
    const DWORD bits = kSm2Bits;
    std::memcpy(&blob[8], &bits, 4);
    std::reverse_copy(key.publicKey.begin(), key.publicKey.begin() + kSm2Half, blob.begin() + 12);
    std::reverse_copy(key.publicKey.begin() + kSm2Half, key.publicKey.end(), blob.begin() + 76);
    return blob;
  }
  const DWORD magic = 0x31415352, exponent = 65537;  // "RSA1"
  blob.resize(20, 0);
  std::memcpy(&blob[8], &magic, 4);
  std::memcpy(&blob[12], &key.bits, 4);
  std::memcpy(&blob[16], &exponent, 4);
  // The modulus is appended reversed, turning keysimd's big-endian bytes into the little-endian
  // order the blob uses.
  blob.insert(blob.end(), key.publicKey.rbegin(), key.publicKey.rend());
  return blob;
}

// KP_CERTIFICATE comes without a length, so the header is all there is to
// go by; no certificate a key container holds comes near this size.
constexpr DWORD kMaxCertificateLength = 4096;

// A DER element's whole length from its header; 0 when it is not one or
// claims more than a certificate can be, which is not read.
DWORD DerLength(const BYTE* der) {
  // Only a SEQUENCE tag (0x30) with short form or one- or two-byte long-form length is accepted.
  // Header 30 82 01 F4 gives 2 + 2 + 0x1F4 = 504 bytes; 30 45 gives 2 + 0x45 = 71.
  if (!der || der[0] != 0x30) return 0;
  if (der[1] < 0x80) return 2u + der[1];
  const DWORD count = der[1] & 0x7F;
  if (count == 0 || count > 2) return 0;
  DWORD length = 0;
  for (DWORD i = 0; i < count; ++i) length = length << 8 | der[2 + i];
  return 2 + count + length <= kMaxCertificateLength ? 2 + count + length : 0;
}

}  // namespace

extern "C" {

// CryptoAPI unloads a CSP when its last context is released: the
// connection to keysimd goes with it, and so must the TLS slot of the
// static winpthreads, which allocates one on first use and never frees it
// (a host that loads the CSP 1 085 times would abort). The slot is taken
// here, where it can be seen: the lowest free one, if no other thread took
// it first, and then this thread's value in it is set.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Allocating and at once freeing a slot finds the lowest free index. The runtime's own
    // TlsAlloc inside pthread_self() should then get that same index, and a non-null value there
    // shows it did.
    const DWORD probe = TlsAlloc();
    if (probe != TLS_OUT_OF_INDEXES) TlsFree(probe);
    pthread_self();
    if (probe != TLS_OUT_OF_INDEXES && TlsGetValue(probe) != nullptr) runtimeTlsSlot = probe;
  }
  // A null reserved on detach means the DLL is being unloaded by FreeLibrary rather than by
  // process exit. Only then are the link and the runtime's slot released.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    CloseLink();
    if (runtimeTlsSlot != TLS_OUT_OF_INDEXES) TlsFree(runtimeTlsSlot);
  }
  return TRUE;
}

// For tests: contexts, keys and hashes this process holds open.
DWORD WINAPI CspStandInOpenHandles() { return OpenHandleCount(); }

// The fourth argument, the VTableProvStruc, is not needed here.
BOOL WINAPI CPAcquireContext(HCRYPTPROV* phProv, LPCSTR szContainer, DWORD dwFlags, void*) {
  if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
  const bool named = szContainer && *szContainer;
  // Creating or deleting a key set needs a container name; an empty string counts as none.
  if ((dwFlags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) && !named) return Fail(NTE_BAD_KEYSET_PARAM);
  // Deleting needs no context: the container is removed on the key and no handle is returned.
  if (dwFlags & CRYPT_DELETEKEYSET) {
    std::string reply;
    *phProv = 0;
    const std::uint32_t error = CspRequest("REMOVE", szContainer, &reply);
    return error ? Fail(error) : TRUE;
  }
  auto* context = new Context();
  if (named) context->container = szContainer;
  context->newKeySet = (dwFlags & CRYPT_NEWKEYSET) != 0;
  // Faults are fetched first, so an injected CPAcquireContext failure stops the call before any
  // CREATE or OPEN reaches the key.
  std::uint32_t error = FetchFaults(context);
  if (!error && Injected(context, "CPAcquireContext")) error = GetLastError();
  if (!error && (dwFlags & CRYPT_NEWKEYSET)) {
    std::string reply;
    error = CspRequest("CREATE", context->container, &reply);
  }
  // An unnamed context opens nothing and holds no keys; CPGenKey later refuses it with
  // NTE_BAD_KEYSET.
  if (!error && named) error = LoadContainer(context);
  if (error) {
    delete context;
    return Fail(error);
  }
  *phProv = AddContext(context);
  return TRUE;
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV hProv, DWORD) {
  Context* context = FindContext(hProv);
  if (!context || !RemoveContext(hProv)) return Fail(NTE_BAD_UID);
  // The PIN is wiped before the context memory is released.
  WipeText(&context->signaturePin);
  delete context;
  return TRUE;
}

BOOL WINAPI CPGetProvParam(HCRYPTPROV hProv, DWORD dwParam, LPBYTE pbData, LPDWORD pcbDataLen, DWORD dwFlags) {
  Context* context = FindContext(hProv);
  if (!context) return Fail(NTE_BAD_UID);
  if (Injected(context, "CPGetProvParam")) return FALSE;
  switch (dwParam) {
    case PP_ENUMCONTAINERS: {
      // CRYPT_FIRST fetches a fresh list from keysimd. Later calls walk the saved list, so
      // containers added meanwhile appear only after the next CRYPT_FIRST.
      if (dwFlags & CRYPT_FIRST) {
        std::string reply;
        std::vector<std::string> names;
        if (std::uint32_t error = CspRequest("LIST", "", &reply, &names)) return Fail(error);
        context->enumeration = std::move(names);
        context->enumerationNext = 0;
      }
      if (context->enumerationNext >= context->enumeration.size()) return Fail(ERROR_NO_MORE_ITEMS);
      const std::string& name = context->enumeration[context->enumerationNext];
      if (!Answer(name.c_str(), static_cast<DWORD>(name.size() + 1), pbData, pcbDataLen)) return FALSE;
      // The cursor advances only when a name was actually copied, so a size query followed by the
      // real call returns the same name.
      if (pbData) ++context->enumerationNext;
      return TRUE;
    }
    // sizeof includes the terminating NUL, as CryptoAPI expects for string parameters.
    case PP_NAME: return Answer(kProviderName, sizeof kProviderName, pbData, pcbDataLen);
    case PP_CONTAINER:
    case PP_UNIQUE_CONTAINER:
      return Answer(context->container.c_str(), static_cast<DWORD>(context->container.size() + 1), pbData, pcbDataLen);
    case PP_PROVTYPE: return AnswerDword(PROV_RSA_FULL, pbData, pcbDataLen);
    case PP_IMPTYPE: return AnswerDword(CRYPT_IMPL_REMOVABLE, pbData, pcbDataLen);
    default: return Fail(NTE_BAD_TYPE);
  }
}

BOOL WINAPI CPSetProvParam(HCRYPTPROV hProv, DWORD dwParam, const BYTE* pbData, DWORD) {
  Context* context = FindContext(hProv);
  if (!context) return Fail(NTE_BAD_UID);
  if (Injected(context, "CPSetProvParam")) return FALSE;
  // Both PIN parameters fill the one stored PIN, which CPSignHash and CPGenKey send with their
  // requests.
  if (dwParam != PP_SIGNATURE_PIN && dwParam != PP_KEYEXCHANGE_PIN) return Fail(NTE_BAD_TYPE);
  if (!pbData) return Fail(ERROR_INVALID_PARAMETER);
  WipeText(&context->signaturePin);
  // pbData is read as a NUL-terminated string.
  context->signaturePin = reinterpret_cast<const char*>(pbData);
  return TRUE;
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  Context* context = FindContext(hProv);
  if (!context || !phUserKey) return Fail(NTE_BAD_UID);
  if (Injected(context, "CPGetUserKey")) return FALSE;
  // The first key with the requested spec is handed out as a new handle; each call makes another
  // handle that CPDestroyKey must release.
  for (const KeySnapshot& snapshot : context->keys) {
    if (snapshot.spec != dwKeySpec) continue;
    *phUserKey = AddKey(new Key{context, snapshot});
    return TRUE;
  }
  return Fail(NTE_NO_KEY);
}

BOOL WINAPI CPGetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD dwParam, LPBYTE pbData, LPDWORD pcbDataLen, DWORD) {
  Context* context = FindContext(hProv);
  Key* key = FindKey(hKey);
  if (!context || !key) return Fail(NTE_BAD_KEY);
  if (Injected(context, "CPGetKeyParam")) return FALSE;
  switch (dwParam) {
    case KP_ALGID:
    case KP_KEYLEN:
      // A container error from OPEN makes algorithm and length queries fail, while certificate
      // queries still work.
      if (context->parameterError) return Fail(context->parameterError);
      return AnswerDword(dwParam == KP_ALGID ? key->snapshot.algorithmId : key->snapshot.bits, pbData, pcbDataLen);
    case KP_CERTIFICATE:
      if (key->snapshot.certificate.empty()) return Fail(kNoSuchCertificate);
      return Answer(key->snapshot.certificate.data(), static_cast<DWORD>(key->snapshot.certificate.size()), pbData,
                    pcbDataLen);
    default: return Fail(NTE_BAD_TYPE);
  }
}

BOOL WINAPI CPSetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD) {
  Context* context = FindContext(hProv);
  Key* key = FindKey(hKey);
  if (!context || !key) return Fail(NTE_BAD_KEY);
  if (Injected(context, "CPSetKeyParam")) return FALSE;
  if (dwParam != KP_CERTIFICATE) return Fail(NTE_BAD_TYPE);
  // The certificate's length comes from its own DER header, since the call passes none. Anything
  // DerLength rejects fails with NTE_BAD_DATA before reaching the key.
  const DWORD length = DerLength(pbData);
  if (length == 0) return Fail(NTE_BAD_DATA);
  std::string reply;
  const std::string arguments = context->container + " " + std::to_string(key->snapshot.spec) + " " + Hex(pbData, length);
  if (std::uint32_t error = CspRequest("CERT", arguments, &reply)) return Fail(error);
  // Both the handle's snapshot and the context's list are updated, so handles taken later by
  // CPGetUserKey also see the new certificate.
  key->snapshot.certificate.assign(pbData, pbData + length);
  for (KeySnapshot& snapshot : context->keys)
    if (snapshot.spec == key->snapshot.spec) snapshot.certificate = key->snapshot.certificate;
  return TRUE;
}

BOOL WINAPI CPExportKey(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTKEY, DWORD dwBlobType, DWORD, LPBYTE pbData,
                        LPDWORD pcbDataLen) {
  Context* context = FindContext(hProv);
  Key* key = FindKey(hKey);
  if (!context || !key) return Fail(NTE_BAD_KEY);
  if (Injected(context, "CPExportKey")) return FALSE;
  if (dwBlobType != PUBLICKEYBLOB) return Fail(NTE_BAD_TYPE);
  const Bytes blob = PublicKeyBlob(key->snapshot);
  return Answer(blob.data(), static_cast<DWORD>(blob.size()), pbData, pcbDataLen);
}

BOOL WINAPI CPDestroyKey(HCRYPTPROV, HCRYPTKEY hKey) {
  Key* key = FindKey(hKey);
  if (!key || !RemoveKey(hKey)) return Fail(NTE_BAD_KEY);
  delete key;
  return TRUE;
}

BOOL WINAPI CPCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY, DWORD, HCRYPTHASH* phHash) {
  Context* context = FindContext(hProv);
  if (!context || !phHash) return Fail(NTE_BAD_UID);
  if (Injected(context, "CPCreateHash")) return FALSE;
  // Only MD5, SHA-1, SHA-256 and SM3 are accepted.
  if (HashLength(Algid) == 0) return Fail(NTE_BAD_ALGID);
  *phHash = AddHash(new Hash{context, Algid, {}, {}});
  return TRUE;
}

BOOL WINAPI CPHashData(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* pbData, DWORD cbDataLen, DWORD) {
  Context* context = FindContext(hProv);
  Hash* hash = FindHash(hHash);
  if (!context || !hash) return Fail(NTE_BAD_HASH);
  if (Injected(context, "CPHashData")) return FALSE;
  // Once the value is fixed, by finishing or by CPSetHashParam, more data is refused.
  if (!hash->value.empty()) return Fail(NTE_BAD_HASH_STATE);
  // The total is capped because it is sent whole in one DIGEST request. With 90 KiB held, another
  // 10 KiB exceeds 96 KiB and fails with NTE_BAD_LEN.
  if (hash->data.size() + cbDataLen > kMaxHashData) return Fail(NTE_BAD_LEN);
  if (cbDataLen) hash->data.insert(hash->data.end(), pbData, pbData + cbDataLen);
  return TRUE;
}

BOOL WINAPI CPGetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, LPBYTE pbData, LPDWORD pcbDataLen,
                           DWORD) {
  Context* context = FindContext(hProv);
  Hash* hash = FindHash(hHash);
  if (!context || !hash) return Fail(NTE_BAD_HASH);
  if (Injected(context, "CPGetHashParam")) return FALSE;
  switch (dwParam) {
    case HP_ALGID: return AnswerDword(hash->algorithm, pbData, pcbDataLen);
    case HP_HASHSIZE: return AnswerDword(HashLength(hash->algorithm), pbData, pcbDataLen);
    case HP_HASHVAL:
      // Only a real read finishes the hash and marks it read; a size query never contacts the key.
      if (pbData) {
        if (std::uint32_t error = FinishHash(hash)) return Fail(error);
        if (!Answer(hash->value.data(), static_cast<DWORD>(hash->value.size()), pbData, pcbDataLen)) return FALSE;
        hash->valueRead = true;
        return TRUE;
      }
      // AnswerDword with a null buffer only checks that pcbDataLen is given and writes 4; the
      // comma expression then overwrites that with the hash length and yields TRUE.
      return AnswerDword(0, nullptr, pcbDataLen) && (*pcbDataLen = HashLength(hash->algorithm), TRUE);
    default: return Fail(NTE_BAD_TYPE);
  }
}

BOOL WINAPI CPSetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData, DWORD) {
  Context* context = FindContext(hProv);
  Hash* hash = FindHash(hHash);
  if (!context || !hash) return Fail(NTE_BAD_HASH);
  if (Injected(context, "CPSetHashParam")) return FALSE;
  if (dwParam != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
  if (!pbData) return Fail(ERROR_INVALID_PARAMETER);
  // HashLength bytes are read from pbData, for example 32 for SM3.
  const Bytes value(pbData, pbData + HashLength(hash->algorithm));
  // valueHandedBack becomes true only if the value was read before and the same bytes are set
  // back. Setting different bytes clears it and replaces the value.
  hash->valueHandedBack = hash->valueRead && value == hash->value;
  hash->value = value;
  return TRUE;
}

BOOL WINAPI CPSignHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR, DWORD, LPBYTE pbSignature,
                       LPDWORD pcbSigLen) {
  Context* context = FindContext(hProv);
  Hash* hash = FindHash(hHash);
  if (!context || !hash || !pcbSigLen) return Fail(NTE_BAD_HASH);
  if (Injected(context, "CPSignHash")) return FALSE;
  // The maker's CSP signs an SM2 request only after its SM3 value has been
  // read and set again unchanged; enrolment must keep doing that.
  if (context->newKeySet && hash->algorithm == kCalgSm3 && !hash->valueHandedBack) return Fail(NTE_BAD_HASH_STATE);
  // The last key with the requested spec wins if several share it.
  const KeySnapshot* key = nullptr;
  for (const KeySnapshot& snapshot : context->keys)
    if (snapshot.spec == dwKeySpec) key = &snapshot;
  if (!key) return Fail(NTE_NO_KEY);
  const DWORD length = SignatureLength(*key);
  // The size is answered before the hash is finished, so a size query neither contacts the key nor
  // fixes the hash.
  if (!pbSignature || *pcbSigLen < length) {
    *pcbSigLen = length;
    return pbSignature ? Fail(ERROR_MORE_DATA) : TRUE;
  }
  if (std::uint32_t error = FinishHash(hash)) return Fail(error);
  char algorithm[16];
  std::snprintf(algorithm, sizeof algorithm, "%X", hash->algorithm);
  // The PIN travels hex-encoded, or as "-" when none was set.
  const std::string pin = context->signaturePin.empty()
                              ? std::string("-")
                              : Hex(reinterpret_cast<const unsigned char*>(context->signaturePin.data()),
                                    context->signaturePin.size());
  std::string arguments = context->container + " " + std::to_string(dwKeySpec) + " " + algorithm + " " + pin + " " +
                          Hex(hash->value.data(), hash->value.size());
  std::string reply;
  const std::uint32_t error = CspRequest("SIGN", arguments, &reply);
  // The request text holds the PIN, so it is zeroed as soon as the request returns.
  SecureZeroMemory(&arguments[0], arguments.size());
  if (error) return Fail(error);
  Bytes signature;
  // A reply that is not hex or not exactly the expected length, for example anything but 64 bytes
  // for SM2, is a failure.
  if (!Unhex(reply, &signature) || signature.size() != length) return Fail(NTE_FAIL);
  std::memcpy(pbSignature, signature.data(), length);
  *pcbSigLen = length;
  return TRUE;
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV, HCRYPTHASH hHash) {
  Hash* hash = FindHash(hHash);
  if (!hash || !RemoveHash(hHash)) return Fail(NTE_BAD_HASH);
  delete hash;
  return TRUE;
}

BOOL WINAPI CPGenRandom(HCRYPTPROV hProv, DWORD cbLen, LPBYTE pbBuffer) {
  if (!FindContext(hProv)) return Fail(NTE_BAD_UID);
  std::random_device source;
  // Each byte takes the low 8 bits of one random_device draw.
  for (DWORD i = 0; i < cbLen; ++i) pbBuffer[i] = static_cast<BYTE>(source());
  return TRUE;
}

// A key pair made on the key in the context's container: RSA with its size
// in the flags' upper 16 bits (exponent 65537), SM2 by its ALG_ID. The PIN
// set on the context, or else the CSP's prompt, guards it.
BOOL WINAPI CPGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  Context* context = FindContext(hProv);
  if (!context || !phKey) return Fail(NTE_BAD_UID);
  if (Injected(context, "CPGenKey")) return FALSE;
  if (context->container.empty()) return Fail(NTE_BAD_KEYSET);
  DWORD spec = 0, bits = 0;
  const char* algorithm = "rsa";
  switch (Algid) {
    case AT_SIGNATURE: case CALG_RSA_SIGN: spec = AT_SIGNATURE; break;
    case AT_KEYEXCHANGE: case CALG_RSA_KEYX: spec = AT_KEYEXCHANGE; break;
    case kCalgSm2Signature: spec = AT_SIGNATURE; algorithm = "sm2"; bits = kSm2Bits; break;
    case kCalgSm2Exchange: spec = AT_KEYEXCHANGE; algorithm = "sm2"; bits = kSm2Bits; break;
    default: return Fail(NTE_BAD_ALGID);
  }
  // The maker's CSP makes an SM2 pair only when asked with this flag.
  if (bits == kSm2Bits && !(dwFlags & kSm2GenerateFlag)) return Fail(NTE_BAD_FLAGS);
  // For RSA, the upper 16 bits give the size: flags 0x08000000 give 0x0800, that is 2048 bits.
  // Zero there means 1024.
  if (bits == 0) bits = (dwFlags >> 16) ? (dwFlags >> 16) : 1024;
  const std::string pin = context->signaturePin.empty()
                              ? std::string("-")
                              : Hex(reinterpret_cast<const unsigned char*>(context->signaturePin.data()),
                                    context->signaturePin.size());
  std::string arguments = context->container + " " + std::to_string(spec) + " " + algorithm + " " +
                          std::to_string(bits) + " " + pin;
  std::string reply;
  std::uint32_t error = CspRequest("GENKEY", arguments, &reply);
  // The arguments hold the PIN and are zeroed once the request returns.
  SecureZeroMemory(&arguments[0], arguments.size());
  // The container is reloaded so the new key's snapshot, with its public key, is in the context
  // before a handle is made for it.
  if (!error) error = LoadContainer(context);
  if (error) return Fail(error);
  for (const KeySnapshot& snapshot : context->keys) {
    if (snapshot.spec != spec) continue;
    *phKey = AddKey(new Key{context, snapshot});
    return TRUE;
  }
  return Fail(NTE_FAIL);
}

// What the system never asks of this CSP.
BOOL WINAPI CPDeriveKey(HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*) { return Fail(NTE_BAD_ALGID); }
// Every remaining entry point fails at once with a fixed error and touches no handle.
BOOL WINAPI CPImportKey(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*) { return Fail(NTE_BAD_TYPE); }
BOOL WINAPI CPEncrypt(HCRYPTPROV, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, LPBYTE, LPDWORD, DWORD) {
  return Fail(NTE_BAD_ALGID);
}
BOOL WINAPI CPDecrypt(HCRYPTPROV, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, LPBYTE, LPDWORD) { return Fail(NTE_BAD_ALGID); }
BOOL WINAPI CPHashSessionKey(HCRYPTPROV, HCRYPTHASH, HCRYPTKEY, DWORD) { return Fail(NTE_BAD_ALGID); }
BOOL WINAPI CPVerifySignature(HCRYPTPROV, HCRYPTHASH, const BYTE*, DWORD, HCRYPTKEY, LPCWSTR, DWORD) {
  return Fail(NTE_BAD_SIGNATURE);
}

}  // extern "C"
