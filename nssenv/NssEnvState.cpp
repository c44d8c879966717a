#include "nssenv/NssEnvState.h"

#include <cstdio>
#include <cstring>

namespace nssenv {

NssEnvState& Env() {
  static NssEnvState state;
  return state;
}

void ResetEnv(const NssApi& api, Flavour flavour) {
  NssEnvState& env = Env();
  env = NssEnvState{};
  env.api = &api;
  env.flavour = flavour;
}

void SetErrorPrefixFromArgv0(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  std::snprintf(Env().errorPrefix, kErrorPrefixSize, "%s", slash ? slash + 1 : argv0);
}

}  // namespace nssenv
