#include "nssenv/OtherArchitecture.h"

#include <cstdio>
#include <cstring>

#include "nssenv/Firefox.h"

namespace nssenv {

bool FirefoxOfOtherBitness(int firefoxKind, bool process64Bit) {
  return (firefoxKind == FF_32BIT && process64Bit) || (firefoxKind == FF_64BIT && !process64Bit);
}

bool FirefoxOfOtherBitness(int firefoxKind) {
  return FirefoxOfOtherBitness(firefoxKind, sizeof(void*) == 8);
}

bool OtherFoxRegToolPath(const char* ownFolder, InstalledAs caller, bool process64Bit, char* path,
                         std::size_t capacity) {
  // SignBridge sits in <P>\x64\, FoxRegTool one folder deeper in Plugins.
  const char* up = caller == InstalledAs::kSignBridge ? "..\\" : "..\\..\\";
  const char* other = process64Bit ? "x86" : "x64";
  const int length =
      std::snprintf(path, capacity, "%s%s%s\\Plugins\\FoxRegTool.exe", ownFolder, up, other);
  return length > 0 && static_cast<std::size_t>(length) < capacity;
}

bool AppendCommandLineArgument(char* line, std::size_t capacity, const char* argument) {
  const std::size_t start = std::strlen(line);
  std::size_t at = start;
  auto put = [&](char c) {
    if (at + 1 >= capacity) return false;
    line[at++] = c;
    return true;
  };
  bool fits = (start == 0 || put(' ')) && put('"');
  // Backslashes count only before a quote: doubled there (and before the
  // closing quote), the quote itself escaped.
  std::size_t backslashes = 0;
  for (const char* p = argument; fits && *p; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    const std::size_t copies = *p == '"' ? 2 * backslashes + 1 : backslashes;
    for (std::size_t i = 0; fits && i < copies; ++i) fits = put('\\');
    backslashes = 0;
    fits = fits && put(*p);
  }
  for (std::size_t i = 0; fits && i < 2 * backslashes; ++i) fits = put('\\');
  fits = fits && put('"');
  if (!fits) {
    line[start] = '\0';
    return false;
  }
  line[at] = '\0';
  return true;
}

}  // namespace nssenv
