// The stand-in CSP's handles: contexts, keys and hashes, each counted while
// open so that a test can prove that a flow released everything.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cspstandin {

using Bytes = std::vector<unsigned char>;

struct KeySnapshot {
  DWORD spec = 0;
  DWORD algorithmId = 0;
  DWORD bits = 0;
  Bytes publicKey;    // big-endian: RSA modulus, or SM2 X then Y
  Bytes certificate;  // empty: none
};

struct Context {
  std::string container;  // empty: no container
  std::map<std::string, DWORD> callFaults;
  DWORD parameterError = 0;
  std::vector<KeySnapshot> keys;
  std::vector<std::string> enumeration;
  std::size_t enumerationNext = 0;
  std::string signaturePin;  // wiped when replaced or released
  bool newKeySet = false;     // acquired to generate: its SM3 signatures sign requests
};

struct Key {
  Context* context = nullptr;
  KeySnapshot snapshot;
};

struct Hash {
  Context* context = nullptr;
  ALG_ID algorithm = 0;
  Bytes data;
  Bytes value;  // set once the hash is finished or its value set
  bool valueRead = false;        // HP_HASHVAL handed out
  bool valueHandedBack = false;  // and set again unchanged
};

// Registration and look-up; null when the handle is not one of ours.
HCRYPTPROV AddContext(Context* context);
Context* FindContext(HCRYPTPROV handle);
bool RemoveContext(HCRYPTPROV handle);
HCRYPTKEY AddKey(Key* key);
Key* FindKey(HCRYPTKEY handle);
bool RemoveKey(HCRYPTKEY handle);
HCRYPTHASH AddHash(Hash* hash);
Hash* FindHash(HCRYPTHASH handle);
bool RemoveHash(HCRYPTHASH handle);

// Contexts + keys + hashes open in this process.
DWORD OpenHandleCount();

}  // namespace cspstandin
