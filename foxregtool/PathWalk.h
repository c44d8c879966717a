// Walking an ANSI path by characters of its code page, not by bytes: in a
// double-byte code page (936, 950) the second byte of a character may be
// 0x5C, which is then no folder separator.
#pragma once

#include <cstddef>

namespace foxregtool {

// Calls onSeparator(offset) for each '\\' or '/' of the path that is a
// character of its own, in order, until it returns false; false then.
template <typename IsLeadByte, typename OnSeparator>
bool ForEachSeparator(const char* path, IsLeadByte isLeadByte, OnSeparator onSeparator) {
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') {
      if (!onSeparator(i)) return false;
    } else if (isLeadByte(static_cast<unsigned char>(path[i])) && path[i + 1] != '\0') {
      ++i;  // the trail byte
    }
  }
  return true;
}

}  // namespace foxregtool
