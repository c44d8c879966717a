// Loads NSS the way SignBridge does, from the "Plugins" folder beside this
// program, twice over, and reports each step:
//   "InitNssEnv <result> <all entry points loaded 0/1>", "FreeNssEnv".
// Exit code: 0 when both cycles opened the database, 1 otherwise.
#include <windows.h>

#include <cstdio>

#include "nssenv/ModuleOps.h"
#include "nssenv/NssLoader.h"

int main() {
  for (int cycle = 0; cycle < 2; ++cycle) {
    const int rv = nssenv::InitNssEnv(GetModuleHandleA(nullptr));
    std::printf("InitNssEnv %d %d\n", rv, nssenv::AllEntryPointsLoaded() ? 1 : 0);
    std::fflush(stdout);
    if (rv != 0) return 1;
    // A call through the loaded table on the open database.
    std::printf("FindModule %d\n", nssenv::FindModule("NSS Internal PKCS #11 Module"));
    nssenv::FreeNssEnv();
    std::printf("FreeNssEnv\n");
    std::fflush(stdout);
  }
  return 0;
}
