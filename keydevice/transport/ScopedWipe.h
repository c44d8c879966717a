// Frames may carry PIN blocks and key material: stack buffers that held one
// are wiped on every way out of the function.
#pragma once

#include <cstddef>

#include "common/platform/Platform.h"

namespace transport {

class ScopedWipe {
 public:
  ScopedWipe(void* buffer, std::size_t length) : buffer_(buffer), length_(length) {}
  ~ScopedWipe() { platform::SecureWipe(buffer_, length_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  void* buffer_;
  std::size_t length_;
};

}  // namespace transport
