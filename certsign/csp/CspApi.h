// The CryptoAPI calls the system makes on the CSP, behind one small table:
// the Win32 implementation goes to the maker's CSP by name; tests of the
// search logic may fill in a fake. Every call returns false on failure,
// with the reason in lastError().
#pragma once

#include <cstdint>

namespace certsign {

using CspHandle = std::uintptr_t;

inline constexpr std::uint32_t kAtKeyExchange = 1;  // AT_KEYEXCHANGE
inline constexpr std::uint32_t kAtSignature = 2;    // AT_SIGNATURE
inline constexpr std::uint32_t kKpAlgId = 7;
inline constexpr std::uint32_t kKpKeyLength = 9;
inline constexpr std::uint32_t kKpCertificate = 26;
inline constexpr std::uint32_t kPpSignaturePin = 0x21;
inline constexpr std::uint32_t kHpHashValue = 2;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t kContainerNameCapacity = 256;

struct CspApi {
  void* context;
  // A verify-only context; container null for none.
  bool (*acquire)(void* context, const char* container, CspHandle* provider);
  void (*release)(void* context, CspHandle provider);
  // PP_ENUMCONTAINERS, CRYPT_FIRST when first, into capacity bytes.
  bool (*enumContainer)(void* context, CspHandle provider, bool first, char* name, std::uint32_t capacity);
  bool (*getUserKey)(void* context, CspHandle provider, std::uint32_t keySpec, CspHandle* key);
  void (*destroyKey)(void* context, CspHandle key);
  // data null: the length only.
  bool (*getKeyParam)(void* context, CspHandle key, std::uint32_t param, unsigned char* data, std::uint32_t* length);
  bool (*setKeyParam)(void* context, CspHandle key, std::uint32_t param, const unsigned char* data);
  bool (*setProvParam)(void* context, CspHandle provider, std::uint32_t param, const unsigned char* data);
  bool (*createHash)(void* context, CspHandle provider, std::uint32_t algorithm, CspHandle* hash);
  bool (*hashData)(void* context, CspHandle hash, const unsigned char* data, std::uint32_t length);
  bool (*getHashParam)(void* context, CspHandle hash, std::uint32_t param, unsigned char* data, std::uint32_t* length);
  bool (*setHashParam)(void* context, CspHandle hash, std::uint32_t param, const unsigned char* data);
  bool (*signHash)(void* context, CspHandle hash, std::uint32_t keySpec, unsigned char* signature,
                   std::uint32_t* length);
  void (*destroyHash)(void* context, CspHandle hash);
  std::uint32_t (*lastError)(void* context);
  // Key generation: a new container (CRYPT_NEWKEYSET), a key pair in it,
  // and its PUBLICKEYBLOB (blob null: the length only).
  bool (*acquireNew)(void* context, const char* container, CspHandle* provider);
  bool (*genKey)(void* context, CspHandle provider, std::uint32_t algorithm, std::uint32_t flags, CspHandle* key);
  bool (*exportPublicKey)(void* context, CspHandle key, unsigned char* blob, std::uint32_t* length);
};

// The maker's CSP through CryptoAPI (Win32 builds only).
const CspApi& SystemCspApi();

}  // namespace certsign
