// The clients' mutex. On Windows the MinGW runtime's std::mutex takes a
// system handle at its first lock and never gives it back (its destructor
// does nothing), so a DLL with a client in it, loaded and unloaded all day
// as CryptoAPI does with a CSP, would lose handles at every load; a slim
// reader/writer lock holds none.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace keysim::client {

#ifdef _WIN32
class ClientMutex {
 public:
  ClientMutex() = default;
  ClientMutex(const ClientMutex&) = delete;
  ClientMutex& operator=(const ClientMutex&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using ClientMutex = std::mutex;
#endif

}  // namespace keysim::client
