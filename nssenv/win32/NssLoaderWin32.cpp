#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/Log.h"
#include "nssenv/CryptoInit.h"
#include "nssenv/Firefox.h"
#include "nssenv/NssApi.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/PinCallback.h"
#include "nssenv/NssFallback.h"
#include "nssenv/NssLoader.h"

namespace nssenv {
namespace {

constexpr DWORD kModulePathSize = 1024;

struct LoadedLibraries {
  HMODULE nspr4 = nullptr;
  HMODULE smime3 = nullptr;
  HMODULE nss3 = nullptr;
  HMODULE plc4 = nullptr;
};

NssApi loadedApi;
LoadedLibraries libraries;
bool allLoaded = false;

template <class Slot>
bool Resolve(HMODULE library, const char* name, Slot& slot) {
  slot = library ? reinterpret_cast<Slot>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                 : nullptr;
  return slot != nullptr;
}

// Loads one library with its dependencies from its own folder; its slots
// stay empty when it does not load.
HMODULE LoadFromPlugins(const char* path) {
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Empties the slots of nspr4, smime3 and nss3 (plc4's are kept).
void ClearSlots() {
#define NSSENV_CLEAR(name) loadedApi.name = nullptr;
  NSSENV_NSPR4_ENTRIES(NSSENV_CLEAR)
  NSSENV_SMIME3_ENTRIES(NSSENV_CLEAR)
  NSSENV_NSS3_ENTRIES(NSSENV_CLEAR)
#undef NSSENV_CLEAR
}

void LoadLibraries(const char* folder) {
  char nssPath[kModulePathSize + 32], nsprPath[kModulePathSize + 32];
  char smime3Path[kModulePathSize + 32], plc4Path[kModulePathSize + 32];
  std::snprintf(nssPath, sizeof nssPath, "%sPlugins\\nss3.dll", folder);
  std::snprintf(nsprPath, sizeof nsprPath, "%sPlugins\\nspr4.dll", folder);
  std::snprintf(smime3Path, sizeof smime3Path, "%sPlugins\\smime3.dll", folder);
  std::snprintf(plc4Path, sizeof plc4Path, "%sPlugins\\plc4.dll", folder);
  WriteLog(zklog::kLevelExport, "szNssPath =%s", nssPath);
  WriteLog(zklog::kLevelExport, "szNsprPath =%s", nsprPath);
  WriteLog(zklog::kLevelExport, "szSmime3Path =%s", smime3Path);
  WriteLog(zklog::kLevelExport, "szPlc4Path =%s", plc4Path);

  bool all = true;
  libraries.nspr4 = LoadFromPlugins(nsprPath);
// The exported name is the spelling in the list, before NSS's renaming
// macros (PORT_Alloc, not PORT_Alloc_Util): nss3 exports both.
#define NSSENV_FROM_NSPR4(name) all = Resolve(libraries.nspr4, #name, loadedApi.name) && all;
#define NSSENV_FROM_SMIME3(name) all = Resolve(libraries.smime3, #name, loadedApi.name) && all;
#define NSSENV_FROM_NSS3(name) all = Resolve(libraries.nss3, #name, loadedApi.name) && all;
#define NSSENV_FROM_PLC4(name) all = Resolve(libraries.plc4, #name, loadedApi.name) && all;
  NSSENV_NSPR4_ENTRIES(NSSENV_FROM_NSPR4)
  libraries.smime3 = LoadFromPlugins(smime3Path);
  NSSENV_SMIME3_ENTRIES(NSSENV_FROM_SMIME3)
  libraries.nss3 = LoadFromPlugins(nssPath);
  NSSENV_NSS3_ENTRIES(NSSENV_FROM_NSS3)
  // plc4 is kept from an earlier call.
  if (!libraries.plc4) {
    libraries.plc4 = LoadFromPlugins(plc4Path);
    NSSENV_PLC4_ENTRIES(NSSENV_FROM_PLC4)
  }
#undef NSSENV_FROM_PLC4
#undef NSSENV_FROM_NSS3
#undef NSSENV_FROM_SMIME3
#undef NSSENV_FROM_NSPR4
  allLoaded = all && libraries.plc4;
  WriteLog(zklog::kLevelExport, "NSS entry points %s", allLoaded ? "all loaded" : "missing");
  FillEmptySlots(loadedApi);
}

}  // namespace

const NssApi& LoadedNssApi() { return loadedApi; }
bool AllEntryPointsLoaded() { return allLoaded; }

int InitNssEnv(void* ownModule) {
  NssEnvState& env = Env();
  char folder[kModulePathSize] = {};
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(ownModule), folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return -1;
  char* lastBackslash = std::strrchr(folder, '\\');
  if (lastBackslash) lastBackslash[1] = '\0';

  // Libraries loaded by an earlier call stay; a missing one is tried again.
  if (!AllEntryPointsLoaded()) {
    ClearSlots();
    LoadLibraries(folder);
  }
  env.api = &loadedApi;
  env.flavour = Flavour::kSignBridge;
  std::snprintf(env.errorPrefix, kErrorPrefixSize, "%s", folder);

  char firefoxFolder[MAX_PATH + 32];
  FirefoxFolder(firefoxFolder, sizeof firefoxFolder);
  FindDefaultProfile(firefoxFolder);
  loadedApi.PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  ConfigDirectory(env.profilePath);

  const int check = check_crypto();
  if (check != 0 && check != kNoModuleDb) {
    std::printf("Firefox check_crypto errcode:%x\n", check);
    std::fflush(stdout);
    return -1;
  }
  const int init = init_crypto(false);
  if (init != 0) {
    std::printf("Firefox init_crypto errcode:%x\n", init);
    std::fflush(stdout);
    return -1;
  }
  return 0;
}

void FreeNssEnv() {
  // NSS is shut down; the libraries stay loaded and NSPR initialised. plc4
  // stays in any case and keeps nspr4 mapped with it, and NSPR cannot be set
  // up again in that mapping after PR_Cleanup, nor does a reloaded nss3
  // survive the thread-private data its predecessor left in NSPR: either
  // way the next call never returns. The password function points into
  // this module, which may be unloaded while they stay.
  ForgetPinCallback();
  loadedApi.NSS_Shutdown();
}

}  // namespace nssenv
