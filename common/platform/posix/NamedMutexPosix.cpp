// A named mutex as a byte-range lock on a shm object, one object per name.
// The locks are open-file-description locks: they belong to a descriptor, not
// to a process, and die with the last descriptor, so a process that dies
// holding the mutex releases it. POSIX cannot tell such an abandoned mutex
// apart, so the next wait reports Acquired.
//
// Byte 1 of the object is the mutex: its owner holds a write lock on it.
// Byte 0 tells who uses the name: every descriptor on the object holds a read
// lock on it, and the descriptor that gives up its read lock and then finds
// nobody else holding one unlinks the object, so no names are left behind.
// A descriptor that was opened just before that unlink sees the object
// unlinked once it has its read lock, and opens the name again.
//
// Each process keeps one descriptor per name it uses, shared by all its
// handles of that name, and keeps it open after the last of them closes, up
// to a handful of names, so that a name taken and given back on every call
// (the secret cache's mutex) costs neither a new object nor an unlink each
// time. Handles of one process sharing a descriptor take turns among
// themselves before the lock orders the processes.
#include "common/platform/NamedMutex.h"

#include "common/platform/posix/HandlePool.h"
#include "common/platform/posix/ShmObjectName.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

namespace {
using posix::kShmObjectNameCapacity;
using Clock = std::chrono::steady_clock;

constexpr char kMutexKind[] = "sb.mutex.";
constexpr off_t kUserByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr int kKeptNames = 16;
constexpr std::size_t kPooledHandles = 32;
// An object unlinked under a new opener again and again would be a
// pathological race; give up rather than spin.
constexpr int kOpenAttempts = 64;

// One descriptor on one name's object, shared by this process's handles.
struct MutexObject {
  char objectName[kShmObjectNameCapacity] = {};
  int fd = -1;
  int handles = 0;       // open handles of this process on it
  bool taken = false;    // one of them owns the mutex or is acquiring it
  bool kept = false;     // in the process's table (otherwise freed with its last handle)
  unsigned long lastUse = 0;
};

struct PosixMutex {
  MutexObject* object = nullptr;
  bool owned = false;
};

constinit posix::HandlePool<PosixMutex, kPooledHandles> handles;

// 0 on success; otherwise -1 with errno (EAGAIN or EACCES when another
// descriptor holds a conflicting lock and `wait` is false).
int LockByte(int fd, short type, off_t byte, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result;
}

// A descriptor on the object the name currently refers to, holding the user
// lock; -1 on failure.
int OpenUsed(const char* objectName) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = shm_open(objectName, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return -1;
    // Waits only while a last user unlinks this object.
    if (LockByte(fd, F_RDLCK, kUserByte, true) != 0) {
      close(fd);
      return -1;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    close(fd);  // unlinked meanwhile: the name now stands for a new object
  }
  return -1;
}

// Gives up the user lock; whoever then finds no other user unlinks the name.
void CloseUsed(int fd, const char* objectName) {
  LockByte(fd, F_UNLCK, kUserByte, false);
  if (LockByte(fd, F_WRLCK, kUserByte, false) == 0) shm_unlink(objectName);
  close(fd);
}

// The process's descriptors, one per name, and the turns of its handles.
class MutexObjects {
 public:
  ~MutexObjects() {
    std::lock_guard<std::mutex> lock(lock_);
    if (owner_ != getpid()) return;
    for (MutexObject& object : kept_)
      if (object.fd >= 0) CloseUsed(object.fd, object.objectName);
  }

  // The object of a name with one more handle on it; null on failure.
  MutexObject* Attach(const char* objectName) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      ForgetParentsDescriptors();
      MutexObject* idle = nullptr;
      for (MutexObject& object : kept_) {
        if (object.fd >= 0 && std::strcmp(object.objectName, objectName) == 0) {
          ++object.handles;
          object.lastUse = ++uses_;
          return &object;
        }
        if (object.handles == 0 && !object.taken && (!idle || object.lastUse < idle->lastUse))
          idle = &object;
      }
      if (idle) {
        if (idle->fd >= 0) CloseUsed(idle->fd, idle->objectName);
        *idle = MutexObject{};
        idle->fd = OpenUsed(objectName);
        if (idle->fd < 0) return nullptr;
        std::strcpy(idle->objectName, objectName);
        idle->kept = true;
        idle->handles = 1;
        idle->lastUse = ++uses_;
        return idle;
      }
    }
    // Every kept name has handles open: this one gets its own descriptor,
    // which the kernel's locks order against the others like any process.
    auto* object = new (std::nothrow) MutexObject;
    if (!object) return nullptr;
    object->fd = OpenUsed(objectName);
    if (object->fd < 0) {
      delete object;
      return nullptr;
    }
    std::strcpy(object->objectName, objectName);
    object->handles = 1;
    return object;
  }

  void Detach(MutexObject* object) {
    if (!object->kept) {
      CloseUsed(object->fd, object->objectName);
      delete object;
      return;
    }
    std::lock_guard<std::mutex> lock(lock_);
    --object->handles;
  }

  // This handle's turn on the shared descriptor, by the deadline (none when
  // `forever`). False when it did not come in time.
  bool TakeTurn(MutexObject* object, bool forever, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(lock_);
    while (object->taken) {
      if (forever)
        turns_.wait(lock);
      else if (turns_.wait_until(lock, deadline) == std::cv_status::timeout && object->taken)
        return false;
    }
    object->taken = true;
    return true;
  }

  void EndTurn(MutexObject* object) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      object->taken = false;
    }
    turns_.notify_all();
  }

 private:
  // A child made by fork() shares its parent's descriptions and with them
  // the parent's locks: it must open its own.
  void ForgetParentsDescriptors() {
    const pid_t self = getpid();
    if (owner_ == self) return;
    for (MutexObject& object : kept_) {
      if (object.fd >= 0) close(object.fd);
      object = MutexObject{};
    }
    owner_ = self;
  }

  std::mutex lock_;
  std::condition_variable turns_;
  MutexObject kept_[kKeptNames];
  unsigned long uses_ = 0;
  pid_t owner_ = 0;
};

MutexObjects& Objects() {
  static MutexObjects objects;
  return objects;
}

PosixMutex* AsMutex(MutexHandle handle) { return static_cast<PosixMutex*>(handle); }
}  // namespace

MutexHandle CreateNamedMutex(const char* name) {
  char objectName[kShmObjectNameCapacity];
  if (!posix::ShmObjectName(kMutexKind, name, objectName)) return nullptr;
  PosixMutex* mutex = handles.Allocate();
  if (!mutex) return nullptr;
  mutex->object = Objects().Attach(objectName);
  if (!mutex->object) {
    handles.Free(mutex);
    return nullptr;
  }
  return mutex;
}

MutexWait WaitNamedMutex(MutexHandle handle, std::uint32_t timeoutMs) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex || !mutex->object) return MutexWait::Failed;
  if (mutex->owned) return MutexWait::Acquired;
  const bool forever = timeoutMs == kWaitForever;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  MutexObject* object = mutex->object;
  if (!Objects().TakeTurn(object, forever, deadline)) return MutexWait::TimedOut;
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (LockByte(object->fd, F_WRLCK, kOwnerByte, false) == 0) {
      mutex->owned = true;
      return MutexWait::Acquired;
    }
    const int error = errno;
    if ((error != EAGAIN && error != EACCES) || (!forever && Clock::now() >= deadline)) {
      Objects().EndTurn(object);
      return error != EAGAIN && error != EACCES ? MutexWait::Failed : MutexWait::TimedOut;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

void ReleaseNamedMutex(MutexHandle handle) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex || !mutex->owned) return;
  LockByte(mutex->object->fd, F_UNLCK, kOwnerByte, false);
  mutex->owned = false;
  Objects().EndTurn(mutex->object);
}

void CloseNamedMutex(MutexHandle handle) {
  PosixMutex* mutex = AsMutex(handle);
  if (!mutex) return;
  ReleaseNamedMutex(mutex);
  if (mutex->object) Objects().Detach(mutex->object);
  handles.Free(mutex);
}

}  // namespace platform
