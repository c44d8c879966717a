// Repairs 1102 (the bank's CA into Firefox) and 1104 (the key's module into
// Firefox), with their diagnostic log lines.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/Log.h"
#include "nssenv/CertOps.h"
#include "nssenv/Firefox.h"
#include "nssenv/ModuleOps.h"
#include "nssenv/NssLoader.h"
#include "nssenv/OtherArchitecture.h"
#include "signbridge/ModuleState.h"
#include "signbridge/bodies/FirefoxCheck.h"
#include "signbridge/bodies/OtherFoxRegTool.h"

namespace {

constexpr DWORD kProgramPathSize = 1024;
constexpr std::size_t kLibraryPathSize = 1024;

// What repair 1104 left to do once NSS is shut: nothing, or to look for the
// module that the other processor's FoxRegTool was to add.
enum class Afterwards { kNothing, kConfirmAdded };

// Repair 1104 on the open databases. For a Firefox of the other
// bitness the other processor's FoxRegTool adds the module: NSS loads a
// module before it records it.
unsigned AddKeyModule(Afterwards* afterwards) {
  *afterwards = Afterwards::kNothing;
  if (nssenv::FindModule(kKeyModuleName) == 0) {
    WriteLog(zklog::kLevelExport, "FindModule QJ-ZK-PKCS11");
    return 1;
  }
  const int kind = nssenv::GetFirefoxInfo();
  if (kind == nssenv::FF_NOT_INSTALLED) {
    WriteLog(zklog::kLevelExport, "GetFirefoxInfo nRet=%x", static_cast<unsigned>(kind));
    return 0;
  }
  if (nssenv::FirefoxOfOtherBitness(kind)) {
    // Its "add" looks the library up in its own system folder.
    const char* const arguments[] = {"add", kKeyModuleName, kKeyModuleLibrary, nullptr};
    int exitCode = nssenv::kAddModuleFailed;
    if (!RunOtherFoxRegTool(arguments, nullptr, 0, &exitCode)) return 0;
    if (exitCode != 0) {
      WriteLog(zklog::kLevelExport, "AddModule nRet=%x", static_cast<unsigned>(exitCode));
      return 0;
    }
    *afterwards = Afterwards::kConfirmAdded;
    return 0;
  }
  char library[kLibraryPathSize] = {};
  const int length = nssenv::GetModulePathName(kKeyModuleLibrary, library, sizeof library, kind != nssenv::FF_32BIT);
  if (length == 0) {
    WriteLog(zklog::kLevelExport, "GetModulePathName nRet=%x,szModulePath=%s", static_cast<unsigned>(length), library);
    return 0;
  }
  const int added = nssenv::AddModule(kKeyModuleName, library, "", "", "");
  if (added != 0) {
    WriteLog(zklog::kLevelExport, "AddModule nRet=%x", static_cast<unsigned>(added));
    return 0;
  }
  return 1;
}

// The other FoxRegTool's "add" exits 0 also when its system folder lacks
// the library: the databases, opened again, must show the module.
unsigned ConfirmAddedModule() {
  if (nssenv::InitNssEnv(module::instance) != 0) {
    WriteLog(zklog::kLevelExport, "InitNssEnv failed");
    return 0;
  }
  const bool found = nssenv::FindModule(kKeyModuleName) == 0;
  nssenv::FreeNssEnv();
  if (!found) WriteLog(zklog::kLevelExport, "GetModulePathName nRet=%x,szModulePath=%s", 0u, kKeyModuleLibrary);
  return found ? 1 : 0;
}

}  // namespace

unsigned RepairFirefoxCaCert() {
  if (nssenv::InitNssEnv(module::instance) != 0) return 0;
  // The calling program's folder, not this library's.
  char path[kProgramPathSize] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    nssenv::FreeNssEnv();
    return 0;
  }
  // The line has always shown the buffer's address, not its text.
  WriteLog(zklog::kLevelExport, "GetModuleFileName szModulePath=%x",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(path)));
  char* lastBackslash = std::strrchr(path, '\\');
  if (lastBackslash) lastBackslash[1] = '\0';
  char file[kProgramPathSize + 32];
  std::snprintf(file, sizeof file, "%sPlugins\\CS_CA.cer", path);
  unsigned repaired = 1;
  const int added = nssenv::AddCACert(file, kFirefoxCaNickname);
  if (added != 0) {
    WriteLog(zklog::kLevelExport, "AddCACert nRet=%x,szCACertPath=%s", static_cast<unsigned>(added), file);
    repaired = 0;
  }
  nssenv::FreeNssEnv();
  return repaired;
}

unsigned RepairFirefoxModule() {
  if (nssenv::InitNssEnv(module::instance) != 0) {
    WriteLog(zklog::kLevelExport, "InitNssEnv failed");
    return 0;
  }
  Afterwards afterwards;
  const unsigned repaired = AddKeyModule(&afterwards);
  nssenv::FreeNssEnv();
  return afterwards == Afterwards::kConfirmAdded ? ConfirmAddedModule() : repaired;
}
