// A named section as a shm object whose every holder keeps a shared flock()
// on it. "Alive" means some descriptor holds that lock: the last holder to
// close unlinks the object, and an object found with no holder (its last
// holder died without closing) is stale and treated as absent. One global
// guard lock makes open, create and close atomic with respect to each other.
//
// Readers open and close a section on every call, so that path stays cheap:
// names are built on the stack, handles come from a fixed pool, and each
// process opens the guard object once and keeps it.
#include "common/platform/SharedSection.h"

#include "common/platform/posix/HandlePool.h"
#include "common/platform/posix/ShmObjectName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace platform {

namespace {
using posix::kShmObjectNameCapacity;

constexpr char kSectionKind[] = "sb.section.";
constexpr char kGuardObject[] = "/sb.section-guard";
constexpr std::size_t kPooledSections = 32;

struct PosixSection {
  char objectName[kShmObjectNameCapacity] = {};
  int fd = -1;
  PosixSection* nextKept = nullptr;
};

constinit posix::HandlePool<PosixSection, kPooledSections> sections;

// The guard object's descriptor, opened once per process. A flock() belongs
// to the open file description, which every thread of the process shares, so
// a process mutex orders the threads before the lock orders the processes.
// A child made by fork() shares its parent's description and opens its own.
struct GuardDescriptor {
  std::mutex threads;
  int fd = -1;
  pid_t owner = 0;
};
constinit GuardDescriptor guardDescriptor;

class SectionGuard {
 public:
  SectionGuard() : threads_(guardDescriptor.threads) {
    GuardDescriptor& guard = guardDescriptor;
    const pid_t self = getpid();
    if (guard.fd >= 0 && guard.owner != self) {
      close(guard.fd);  // the parent's description; its lock stays the parent's
      guard.fd = -1;
    }
    if (guard.fd < 0) {
      guard.fd = shm_open(kGuardObject, O_RDWR | O_CREAT, 0600);
      guard.owner = self;
    }
    held_ = guard.fd >= 0 && posix::FlockRetrying(guard.fd, LOCK_EX) == 0;
  }
  ~SectionGuard() {
    if (held_) flock(guardDescriptor.fd, LOCK_UN);
  }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;
  bool held() const { return held_; }

 private:
  std::lock_guard<std::mutex> threads_;
  bool held_ = false;
};

// Probed with an exclusive lock that succeeds only when no descriptor (in this
// process or another) holds the shared one.
bool HasHolders(int fd) {
  if (posix::FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return true;
}

int OpenFlags(SectionAccess access) { return access == SectionAccess::Read ? O_RDONLY : O_RDWR; }

// Under the guard: a descriptor on the live object, or -1 (a stale object is
// unlinked on the way).
int OpenLive(const char* objectName, SectionAccess access) {
  const int fd = shm_open(objectName, OpenFlags(access), 0);
  if (fd < 0) return -1;
  if (!HasHolders(fd)) {
    shm_unlink(objectName);
    close(fd);
    return -1;
  }
  return fd;
}

SectionHandle Hold(const char* objectName, int fd) {
  if (posix::FlockRetrying(fd, LOCK_SH) != 0) {
    close(fd);
    return nullptr;
  }
  PosixSection* section = sections.Allocate();
  if (!section) {
    flock(fd, LOCK_UN);
    close(fd);
    return nullptr;
  }
  std::strcpy(section->objectName, objectName);
  section->fd = fd;
  return section;
}

void CloseHeld(PosixSection* section) {
  {
    SectionGuard guard;
    flock(section->fd, LOCK_UN);
    if (guard.held() && !HasHolders(section->fd)) shm_unlink(section->objectName);
    close(section->fd);
  }
  sections.Free(section);
}

// Handles kept for the life of the process; closed at exit like Windows does.
class KeptSections {
 public:
  void Keep(PosixSection* section) {
    std::lock_guard<std::mutex> lock(mutex_);
    section->nextKept = first_;
    first_ = section;
  }
  ~KeptSections() {
    while (PosixSection* section = first_) {
      first_ = section->nextKept;
      CloseHeld(section);
    }
  }

 private:
  std::mutex mutex_;
  PosixSection* first_ = nullptr;
};
}  // namespace

SectionHandle OpenSharedSection(const char* name, SectionAccess access) {
  char objectName[kShmObjectNameCapacity];
  if (!posix::ShmObjectName(kSectionKind, name, objectName)) return nullptr;
  SectionGuard guard;
  if (!guard.held()) return nullptr;
  const int fd = OpenLive(objectName, access);
  if (fd < 0) return nullptr;
  return Hold(objectName, fd);
}

SectionHandle CreateSharedSection(const char* name, std::size_t size, bool* created) {
  if (!created || size == 0) return nullptr;
  char objectName[kShmObjectNameCapacity];
  if (!posix::ShmObjectName(kSectionKind, name, objectName)) return nullptr;
  SectionGuard guard;
  if (!guard.held()) return nullptr;
  int fd = OpenLive(objectName, SectionAccess::ReadWrite);
  if (fd >= 0) {
    *created = false;
    return Hold(objectName, fd);
  }
  fd = shm_open(objectName, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    shm_unlink(objectName);
    close(fd);
    return nullptr;
  }
  SectionHandle section = Hold(objectName, fd);
  if (!section) shm_unlink(objectName);
  *created = section != nullptr;
  return section;
}

void* MapSharedSection(SectionHandle handle, SectionAccess access, std::size_t size) {
  auto* section = static_cast<PosixSection*>(handle);
  if (!section || size == 0) return nullptr;
  struct stat info;
  if (fstat(section->fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < size)
    return nullptr;
  const int protection = access == SectionAccess::Read ? PROT_READ : (PROT_READ | PROT_WRITE);
  void* view = mmap(nullptr, size, protection, MAP_SHARED, section->fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapSharedSection(void* view, std::size_t size) {
  if (view) munmap(view, size);
}

void CloseSharedSection(SectionHandle handle) {
  if (handle) CloseHeld(static_cast<PosixSection*>(handle));
}

void KeepSharedSectionUntilExit(SectionHandle handle) {
  static KeptSections kept;
  if (handle) kept.Keep(static_cast<PosixSection*>(handle));
}

}  // namespace platform
