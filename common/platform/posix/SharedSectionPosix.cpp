// A named section as a shm object whose every holder keeps a shared flock()
// on it. "Alive" means some descriptor holds that lock: the last holder to
// close unlinks the object, and an object found with no holder (its last
// holder died without closing) is stale and treated as absent. One global
// guard lock makes open, create and close atomic with respect to each other.
#include "common/platform/SharedSection.h"

#include "common/platform/posix/ShmObjectName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace platform {

namespace {
constexpr char kSectionKind[] = "sb.section.";
constexpr char kGuardObject[] = "/sb.section-guard";

struct PosixSection {
  std::string objectName;
  int fd = -1;
};

class SectionGuard {
 public:
  SectionGuard() {
    fd_ = shm_open(kGuardObject, O_RDWR | O_CREAT, 0600);
    if (fd_ >= 0 && posix::FlockRetrying(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SectionGuard() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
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
int OpenLive(const std::string& objectName, SectionAccess access) {
  const int fd = shm_open(objectName.c_str(), OpenFlags(access), 0);
  if (fd < 0) return -1;
  if (!HasHolders(fd)) {
    shm_unlink(objectName.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

SectionHandle Hold(const std::string& objectName, int fd) {
  if (posix::FlockRetrying(fd, LOCK_SH) != 0) {
    close(fd);
    return nullptr;
  }
  auto* section = new (std::nothrow) PosixSection{objectName, fd};
  if (!section) close(fd);
  return section;
}

void CloseHeld(PosixSection* section) {
  SectionGuard guard;
  flock(section->fd, LOCK_UN);
  if (guard.held() && !HasHolders(section->fd)) shm_unlink(section->objectName.c_str());
  close(section->fd);
  delete section;
}

// Handles kept for the life of the process; closed at exit like Windows does.
class KeptSections {
 public:
  void Keep(PosixSection* section) {
    std::lock_guard<std::mutex> lock(mutex_);
    sections_.push_back(section);
  }
  ~KeptSections() {
    for (PosixSection* section : sections_) CloseHeld(section);
  }

 private:
  std::mutex mutex_;
  std::vector<PosixSection*> sections_;
};
}  // namespace

SectionHandle OpenSharedSection(const char* name, SectionAccess access) {
  const std::string objectName = posix::ShmObjectName(kSectionKind, name);
  if (objectName.empty()) return nullptr;
  SectionGuard guard;
  if (!guard.held()) return nullptr;
  const int fd = OpenLive(objectName, access);
  if (fd < 0) return nullptr;
  return Hold(objectName, fd);
}

SectionHandle CreateSharedSection(const char* name, std::size_t size, bool* created) {
  if (!created || size == 0) return nullptr;
  const std::string objectName = posix::ShmObjectName(kSectionKind, name);
  if (objectName.empty()) return nullptr;
  SectionGuard guard;
  if (!guard.held()) return nullptr;
  int fd = OpenLive(objectName, SectionAccess::ReadWrite);
  if (fd >= 0) {
    *created = false;
    return Hold(objectName, fd);
  }
  fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    shm_unlink(objectName.c_str());
    close(fd);
    return nullptr;
  }
  *created = true;
  return Hold(objectName, fd);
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
