// Process-wide state of the Firefox/NSS environment logic. One run of
// FoxRegTool, or one InitNssEnv ... FreeNssEnv cycle in SignBridge, works on
// it from one thread; nothing here is guarded.
#pragma once

#include <cstddef>

#include "nssenv/NssApi.h"

namespace nssenv {

// The two deliverables differ in a few messages and in the legacy-database
// retry.
enum class Flavour { kSignBridge, kFoxRegTool };

constexpr std::size_t kProfilePathSize = 1024;
constexpr std::size_t kConfigDirectorySize = 1024;
constexpr std::size_t kErrorPrefixSize = 1024;

struct NssEnvState {
  const NssApi* api = nullptr;
  Flavour flavour = Flavour::kSignBridge;
  char profilePath[kProfilePathSize] = {};
  char configDirectory[kConfigDirectorySize] = {};
  bool configComputed = false;
  bool noProfile = false;  // no database directory: nothing may be opened
  const char* moduleDbName = nullptr;  // set by check_crypto
  const char* dbNamePrefix = "";
  char errorPrefix[kErrorPrefixSize] = {};
};

NssEnvState& Env();
inline const NssApi& Api() { return *Env().api; }

// Starts the process's state over with the given table (program start; the
// native tests' fixtures).
void ResetEnv(const NssApi& api, Flavour flavour);

// FoxRegTool's error prefix: argv[0] after its last '/' (a backslash does
// not count), or all of it.
void SetErrorPrefixFromArgv0(const char* argv0);

}  // namespace nssenv
