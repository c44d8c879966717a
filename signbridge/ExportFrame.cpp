#include "signbridge/ExportFrame.h"

#include <cstdlib>

#include "common/HexText.h"
#include "common/Log.h"

namespace frame {
namespace {
constexpr char kHyphens39[] = "---------------------------------------";
constexpr char kHyphens38[] = "--------------------------------------";
static_assert(sizeof kHyphens39 == 40 && sizeof kHyphens38 == 39);
}  // namespace

void LogStartBanner(const char* exportName) {
  WriteLog(zklog::kLevelExport, "%sstart---%s%s", kHyphens39, exportName, kHyphens39);
}

void LogEndBanner(const char* exportName) {
  WriteLog(zklog::kLevelExport, "%send---%s%s", kHyphens39, exportName, kHyphens39);
}

void LogManageStartBanner() {
  WriteLog(zklog::kLevelExport, "%sstart---Manage%s", kHyphens38, kHyphens39);
}

void LogPerformanceBanner(const char* inOrOut) {
  WriteLog(zklog::kLevelExport, "%sPerformanceCryptSign %s%s", kHyphens39, inOrOut, kHyphens39);
}

void FreeDeleter::operator()(char* text) const { std::free(text); }

HexText HexOfData(const void* data, std::size_t length) {
  if (!data) length = 0;
  // 2 * length + 1 cannot wrap for a 32-bit length in a 64-bit size_t.
  HexText text(static_cast<char*>(std::malloc(2 * length + 1)));
  if (!text) return text;
  HexEncode(text.get(), static_cast<const unsigned char*>(data), length);
  return text;
}

}  // namespace frame
