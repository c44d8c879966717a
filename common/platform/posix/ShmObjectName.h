// POSIX shared-memory object names for the platform's named objects, and the
// small file-lock helpers their implementations share.
#pragma once

#include <climits>
#include <cstddef>

namespace platform::posix {

// "/", at most NAME_MAX characters, NUL.
inline constexpr std::size_t kShmObjectNameCapacity = NAME_MAX + 2;

// Writes "/" + kind + the name with "%" and "/" escaped ("%25", "%2F"), so
// that any Windows object name maps to one distinct shm object. False (and an
// empty text) when the result is longer than a file name may be.
bool ShmObjectName(const char* kind, const char* name, char (&objectName)[kShmObjectNameCapacity]);

// flock() that retries when a signal interrupts it.
int FlockRetrying(int fd, int operation);

}  // namespace platform::posix
