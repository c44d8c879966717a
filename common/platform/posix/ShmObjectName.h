// POSIX shared-memory object names for the platform's named objects.
#pragma once

#include <string>

namespace platform::posix {

// "/" + kind + the name with "%" and "/" escaped ("%25", "%2F"), so that any
// Windows object name maps to one distinct shm object. Empty when the result
// is longer than a file name may be.
std::string ShmObjectName(const char* kind, const char* name);

// flock() that retries when a signal interrupts it.
int FlockRetrying(int fd, int operation);

}  // namespace platform::posix
