// The ':'-separated mechanism and cipher names of FoxRegTool's "reg"
// command: a byte choosing the table and the flavour, then the text. The
// bits must be those of the known names, and each unknown name reported once.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "nssenv/ModuleOps.h"
#include "nssenv/NssEnvState.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

int messages = 0;
PRFileDesc* const kConsole = reinterpret_cast<PRFileDesc*>(&messages);

// The console counted rather than written: a line per unknown name.
PRFileDesc* CountingSpecialFd(PRSpecialFD) { return kConsole; }
PRUint32 CountingFprintf(PRFileDesc* fd, const char*, ...) {
  FUZZ_CHECK(fd == kConsole);
  ++messages;
  return 0;
}
char* FailingStrdup(const char*) { return nullptr; }

bool Known(const std::string& name, const nssenv::FlagTable& table, unsigned long* bits) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const char* row = table.rows[i].name;
    if (name.size() != std::strlen(row)) continue;
    bool same = true;
    for (std::size_t j = 0; same && j < name.size(); ++j)
      same = std::toupper(static_cast<unsigned char>(name[j])) == static_cast<unsigned char>(row[j]);
    if (same) {
      *bits |= table.rows[i].bits;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.Byte();
  const nssenv::FlagTable& table = choice & 1 ? nssenv::kCipherFlags : nssenv::kMechanismFlags;
  // Only SignBridge goes on without memory; FoxRegTool exits.
  const bool outOfMemory = (choice & 2) != 0;
  const std::vector<std::uint8_t> rest = input.Rest();
  const std::string text(rest.begin(), rest.end());

  static nssenv::NssApi api = [] {
    nssenv::NssApi linked = nssenv::LinkedNssApi();
    linked.PR_GetSpecialFD = CountingSpecialFd;
    linked.PR_fprintf = CountingFprintf;
    return linked;
  }();
  // The state keeps a pointer to its table.
  static nssenv::NssApi used;
  used = api;
  if (outOfMemory) used.PORT_Strdup = FailingStrdup;
  nssenv::ResetEnv(used, outOfMemory ? nssenv::Flavour::kSignBridge : nssenv::Flavour::kFoxRegTool);

  messages = 0;
  const unsigned long bits = nssenv::ParseFlagList(text.c_str(), table);

  // The names as C sees the text: up to its first zero.
  const std::string names = text.substr(0, text.find('\0'));
  unsigned long expectedBits = 0;
  int unknown = 0;
  if (!names.empty() && !outOfMemory) {
    for (std::size_t start = 0;;) {
      const std::size_t colon = names.find(':', start);
      if (!Known(names.substr(start, colon - start), table, &expectedBits)) ++unknown;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  FUZZ_CHECK(bits == expectedBits);
  FUZZ_CHECK(messages == unknown);
  return 0;
}
