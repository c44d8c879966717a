// POSIX has no window messages, so the wait only waits. The named mutex
// underneath is not recursive across handles, while Windows mutexes are: a
// thread that takes the key lock and then calls an operation that takes it
// again must not deadlock. Each thread therefore remembers the names it owns
// and counts nested acquisitions itself.
#include "common/platform/PumpingMutex.h"

#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr std::size_t kNameCapacity = 320;
constexpr int kOwnedNamesPerThread = 8;

struct PumpingMutex {
  MutexHandle inner = nullptr;
  char name[kNameCapacity] = {};
  // Acquisitions made through this handle that are not yet released.
  int held = 0;
};

struct OwnedName {
  const PumpingMutex* owner = nullptr;  // the handle holding the real lock
  int depth = 0;
};

thread_local OwnedName ownedNames[kOwnedNamesPerThread];

OwnedName* FindOwned(const char* name) {
  for (OwnedName& owned : ownedNames)
    if (owned.depth > 0 && std::strcmp(owned.owner->name, name) == 0) return &owned;
  return nullptr;
}

OwnedName* FreeOwnedEntry() {
  for (OwnedName& owned : ownedNames)
    if (owned.depth == 0) return &owned;
  return nullptr;
}

}  // namespace

PumpingMutexHandle OpenPumpingMutex(const char* name) {
  if (!name || std::strlen(name) >= kNameCapacity) return nullptr;
  auto* mutex = new (std::nothrow) PumpingMutex;
  if (!mutex) return nullptr;
  mutex->inner = CreateNamedMutex(name);
  if (!mutex->inner) {
    delete mutex;
    return nullptr;
  }
  std::strcpy(mutex->name, name);
  return mutex;
}

MutexWait WaitPumpingMutex(PumpingMutexHandle handle, std::uint32_t timeoutMs) {
  auto* mutex = static_cast<PumpingMutex*>(handle);
  if (!mutex) return MutexWait::Failed;
  if (OwnedName* owned = FindOwned(mutex->name)) {
    ++owned->depth;
    ++mutex->held;
    return MutexWait::Acquired;
  }
  OwnedName* entry = FreeOwnedEntry();
  if (!entry) return MutexWait::Failed;
  const MutexWait result = WaitNamedMutex(mutex->inner, timeoutMs);
  if (result == MutexWait::Acquired || result == MutexWait::Abandoned) {
    entry->owner = mutex;
    entry->depth = 1;
    ++mutex->held;
  }
  return result;
}

void ReleasePumpingMutex(PumpingMutexHandle handle) {
  auto* mutex = static_cast<PumpingMutex*>(handle);
  if (!mutex || mutex->held == 0) return;
  OwnedName* owned = FindOwned(mutex->name);
  if (!owned) return;  // another thread's ownership is not ours to give up
  --mutex->held;
  if (--owned->depth == 0) {
    ReleaseNamedMutex(owned->owner->inner);
    owned->owner = nullptr;
  }
}

void ClosePumpingMutex(PumpingMutexHandle handle) {
  auto* mutex = static_cast<PumpingMutex*>(handle);
  if (!mutex) return;
  // Windows leaves a closed handle's ownership with the thread; here the
  // real lock may live on this handle, so closing it while this thread owns
  // the name gives the name up entirely. Ownership taken on another thread
  // ends with the descriptor below.
  if (OwnedName* owned = FindOwned(mutex->name)) {
    if (owned->owner == mutex) {
      owned->depth = 0;
      owned->owner = nullptr;
    } else {
      owned->depth -= mutex->held;
      if (owned->depth <= 0) {
        owned->depth = 0;
        ReleaseNamedMutex(owned->owner->inner);
        owned->owner = nullptr;
      }
    }
  }
  CloseNamedMutex(mutex->inner);
  delete mutex;
}

}  // namespace platform
