// Handles of the POSIX named objects come from a small fixed pool, so that
// opening and closing a named object on a hot path allocates nothing; only a
// process holding more handles than the pool has at once falls back to the
// heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace platform::posix {

template <typename Handle, std::size_t kCount>
class HandlePool {
 public:
  // A default-initialised handle; null only when the pool is exhausted and
  // the heap refuses too.
  Handle* Allocate() {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (used_[i].load(std::memory_order_relaxed)) continue;
      bool expected = false;
      if (used_[i].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        handles_[i] = Handle{};
        return &handles_[i];
      }
    }
    return new (std::nothrow) Handle{};
  }

  void Free(Handle* handle) {
    if (!handle) return;
    if (handle >= handles_ && handle < handles_ + kCount) {
      used_[handle - handles_].store(false, std::memory_order_release);
      return;
    }
    delete handle;
  }

 private:
  Handle handles_[kCount]{};
  std::atomic<bool> used_[kCount]{};
};

}  // namespace platform::posix
