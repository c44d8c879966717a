// SignBridge's NSS: loaded for the length of one call from the "Plugins"
// folder beside the module, every entry point through NssApi.
#pragma once

namespace nssenv {

// Loads the libraries, finds the default profile and opens its databases.
// 0 when they are open; -1 otherwise, with whatever loaded left in place.
// ownModule is the HMODULE of the calling DLL.
int InitNssEnv(void* ownModule);
// After InitNssEnv returned 0: shuts NSS down. The libraries stay loaded
// for the rest of the process (see FreeNssEnv's body for why).
void FreeNssEnv();

// The table that InitNssEnv fills (fallbacks in every unresolved slot).
const struct NssApi& LoadedNssApi();
// Whether every slot of the last load was resolved.
bool AllEntryPointsLoaded();

}  // namespace nssenv
