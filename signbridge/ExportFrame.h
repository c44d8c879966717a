// What every export writes around its work: banners and argument lines.
#pragma once

#include <cstddef>
#include <memory>

namespace frame {

// "-{39}start---<name>-{39}" and "-{39}end---<name>-{39}".
void LogStartBanner(const char* exportName);
void LogEndBanner(const char* exportName);
// Manage's start banner has one hyphen less in front.
void LogManageStartBanner();
// PerformanceCryptSign frames itself with "IN" and "OUT" instead.
void LogPerformanceBanner(const char* inOrOut);

struct FreeDeleter {
  void operator()(char* text) const;
};
using HexText = std::unique_ptr<char, FreeDeleter>;

// Upper-case hex of the data in a fresh 2 * length + 1 byte buffer; an empty
// text for null data; null when the buffer cannot be had (the caller then
// skips its line).
HexText HexOfData(const void* data, std::size_t length);

}  // namespace frame
