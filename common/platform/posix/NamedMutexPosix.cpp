// A named mutex as an exclusive flock() on a shm object. The owner unlinks the
// object when it releases, so no names are left behind; a waiter that wins the
// lock on an object that has meanwhile been unlinked starts over on the
// current one. A process that dies holding the lock releases it with its
// descriptors; POSIX cannot tell such an abandoned mutex apart, so the next
// wait reports Acquired.
#include "common/platform/NamedMutex.h"

#include "common/platform/posix/ShmObjectName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>

namespace platform {

namespace {
struct PosixMutex {
  std::string objectName;
  int fd = -1;
  bool owned = false;
};

int OpenMutexObject(const std::string& objectName) {
  return shm_open(objectName.c_str(), O_RDWR | O_CREAT, 0600);
}

// True when the locked descriptor is still the object the name refers to.
bool StillNamed(const PosixMutex& mutex) {
  struct stat locked;
  struct stat named;
  if (fstat(mutex.fd, &locked) != 0) return false;
  const int current = shm_open(mutex.objectName.c_str(), O_RDONLY, 0);
  if (current < 0) return false;
  const bool same = fstat(current, &named) == 0 && named.st_dev == locked.st_dev &&
                    named.st_ino == locked.st_ino;
  close(current);
  return same;
}

PosixMutex* AsMutex(MutexHandle handle) { return static_cast<PosixMutex*>(handle); }
}  // namespace

MutexHandle CreateNamedMutex(const char* name) {
  const std::string objectName = posix::ShmObjectName("sb.mutex.", name);
  if (objectName.empty()) return nullptr;
  const int fd = OpenMutexObject(objectName);
  if (fd < 0) return nullptr;
  auto* mutex = new (std::nothrow) PosixMutex{objectName, fd, false};
  if (!mutex) close(fd);
  return mutex;
}

MutexWait WaitNamedMutex(MutexHandle handle, std::uint32_t timeoutMs) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex || mutex->fd < 0) return MutexWait::Failed;
  if (mutex->owned) return MutexWait::Acquired;
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (posix::FlockRetrying(mutex->fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamed(*mutex)) {
        mutex->owned = true;
        return MutexWait::Acquired;
      }
      // The previous owner unlinked this object on release: follow the name.
      flock(mutex->fd, LOCK_UN);
      close(mutex->fd);
      mutex->fd = OpenMutexObject(mutex->objectName);
      if (mutex->fd < 0) return MutexWait::Failed;
      continue;
    }
    if (errno != EWOULDBLOCK) return MutexWait::Failed;
    if (timeoutMs != kWaitForever &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
      return MutexWait::TimedOut;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

void ReleaseNamedMutex(MutexHandle handle) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex || !mutex->owned) return;
  // Unlink before unlocking: a waiter that gets this object next sees it is
  // no longer named and moves on to the current one.
  shm_unlink(mutex->objectName.c_str());
  flock(mutex->fd, LOCK_UN);
  mutex->owned = false;
}

void CloseNamedMutex(MutexHandle handle) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex) return;
  ReleaseNamedMutex(mutex);
  if (mutex->fd >= 0) close(mutex->fd);
  delete mutex;
}

}  // namespace platform
