// The output of EnumDevice: NUL-terminated paths one after another in a
// caller's buffer of fixed capacity.
#pragma once

#include <cstddef>
#include <cstring>

namespace transport {

class DevicePathList {
 public:
  DevicePathList(char* output, std::size_t capacity) : output_(output), capacity_(capacity) {}

  // False, writing nothing, when the path and its NUL do not fit.
  bool Append(const char* path) {
    const std::size_t length = std::strlen(path) + 1;
    if (!output_ || length > capacity_ - used_) return false;
    std::memcpy(output_ + used_, path, length);
    used_ += length;
    ++count_;
    return true;
  }

  struct Mark {
    std::size_t used;
    unsigned count;
  };
  Mark Position() const { return {used_, count_}; }
  // Drops every path appended after the mark.
  void Rewind(Mark mark) {
    used_ = mark.used;
    count_ = mark.count;
  }

  unsigned count() const { return count_; }

 private:
  char* output_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  unsigned count_ = 0;
};

}  // namespace transport
