#include "testrig/csp/CspObjects.h"

#include <mutex>
#include <set>

#include "keysim/client/ClientMutex.h"

namespace cspstandin {
namespace {

keysim::client::ClientMutex objectsMutex;
std::set<Context*> contexts;
std::set<Key*> keys;
std::set<Hash*> hashes;

template <typename T>
bool Contains(const std::set<T*>& set, T* object) {
  std::lock_guard<keysim::client::ClientMutex> lock(objectsMutex);
  return set.count(object) != 0;
}

template <typename T>
bool Erase(std::set<T*>& set, T* object) {
  std::lock_guard<keysim::client::ClientMutex> lock(objectsMutex);
  return set.erase(object) != 0;
}

template <typename T>
void Insert(std::set<T*>& set, T* object) {
  std::lock_guard<keysim::client::ClientMutex> lock(objectsMutex);
  set.insert(object);
}

}  // namespace

HCRYPTPROV AddContext(Context* context) {
  Insert(contexts, context);
  return reinterpret_cast<HCRYPTPROV>(context);
}
Context* FindContext(HCRYPTPROV handle) {
  auto* c = reinterpret_cast<Context*>(handle);
  return Contains(contexts, c) ? c : nullptr;
}
bool RemoveContext(HCRYPTPROV handle) { return Erase(contexts, reinterpret_cast<Context*>(handle)); }

HCRYPTKEY AddKey(Key* key) {
  Insert(keys, key);
  return reinterpret_cast<HCRYPTKEY>(key);
}
Key* FindKey(HCRYPTKEY handle) {
  auto* k = reinterpret_cast<Key*>(handle);
  return Contains(keys, k) ? k : nullptr;
}
bool RemoveKey(HCRYPTKEY handle) { return Erase(keys, reinterpret_cast<Key*>(handle)); }

HCRYPTHASH AddHash(Hash* hash) {
  Insert(hashes, hash);
  return reinterpret_cast<HCRYPTHASH>(hash);
}
Hash* FindHash(HCRYPTHASH handle) {
  auto* h = reinterpret_cast<Hash*>(handle);
  return Contains(hashes, h) ? h : nullptr;
}
bool RemoveHash(HCRYPTHASH handle) { return Erase(hashes, reinterpret_cast<Hash*>(handle)); }

DWORD OpenHandleCount() {
  std::lock_guard<keysim::client::ClientMutex> lock(objectsMutex);
  return static_cast<DWORD>(contexts.size() + keys.size() + hashes.size());
}

}  // namespace cspstandin
