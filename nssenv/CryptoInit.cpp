#include "nssenv/CryptoInit.h"

#include <cstdio>
#include <cstring>

#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/platform/NssPath.h"

namespace nssenv {
namespace {

constexpr char kLegacyModuleDb[] = "secmod.db";
constexpr char kMultiAccessPrefix[] = "multiaccess:";
constexpr int kMaxShownErrorText = 512;

// NSPR's error text on its own line, when it has a reasonable one.
void PrintNsprErrorText() {
  const NssApi& api = Api();
  const PRInt32 length = api.PR_GetErrorTextLength();
  if (length < 1 || length > kMaxShownErrorText) return;
  char text[kMaxShownErrorText + 1] = {};
  api.PR_GetErrorText(text);
  Print(kStandardError, "\t%s\n", text);
}

}  // namespace

const char* ConfigDirectory(const char* baseFolder) {
  NssEnvState& env = Env();
  if (env.configComputed) return env.configDirectory;
  char* dir = env.configDirectory;
  if (baseFolder && *baseFolder) {
    std::snprintf(dir, kConfigDirectorySize, "%.900s", baseFolder);
    const std::size_t length = std::strlen(dir);
    if (dir[length - 1] == '/') dir[length - 1] = '\0';
  } else {
    // No profile: NSS's own fallback, HOME + ".netscape", is "\.netscape"
    // at the drive root on Windows, a folder any local user can create and
    // fill with a pkcs11.txt naming libraries for us to load.
    dir[0] = '\0';
    env.noProfile = true;
  }
  env.configComputed = true;
  return dir;
}

int check_crypto() {
  NssEnvState& env = Env();
  const NssApi& api = Api();
  const char* dir = ConfigDirectory(nullptr);
  if (env.noProfile) {
    Print(kStandardError, "ERROR: No profile found: no database directory is opened.\n");
    return kDirectoryMissing;
  }
  if (!*dir) {
    Print(kStandardError, "ERROR: Cannot determine database directory: use the -dbdir option.\n");
    return kNoDirectory;
  }
  if (std::strncmp(dir, kMultiAccessPrefix, sizeof kMultiAccessPrefix - 1) == 0) return 0;
  if (api.PR_Access(dir, PR_ACCESS_EXISTS) != PR_SUCCESS) {
    Print(kStandardError, "ERROR: Directory \"%s\" does not exist.\n", dir);
    return kDirectoryMissing;
  }
  if (api.PR_Access(dir, PR_ACCESS_READ_OK) != PR_SUCCESS) {
    Print(kStandardError, "ERROR: Directory \"%s\" is not readable.\n", dir);
    return kDirectoryNotReadable;
  }
  if (!env.moduleDbName) env.moduleDbName = kLegacyModuleDb;
  char* path = api.PR_smprintf("%s/%s", dir, env.moduleDbName);
  if (!path) return kOutOfMemory;
  int code = 0;
  if (api.PR_Access(path, PR_ACCESS_EXISTS) != PR_SUCCESS) {
    Print(kStandardError, "ERROR: File \"%s\" does not exist.\n", path);
    code = kNoModuleDb;
  } else if (api.PR_Access(path, PR_ACCESS_READ_OK) != PR_SUCCESS) {
    Print(kStandardError, "ERROR: File \"%s\" is not readable.\n", path);
    code = kModuleDbNotReadable;
  } else if (api.PR_Access(path, PR_ACCESS_WRITE_OK) != PR_SUCCESS) {
    Print(kStandardError, "ERROR: File \"%s\" is not writeable.\n", path);
    code = kModuleDbNotWriteable;
  } else {
    Print(kStandardOutput, "Using database directory %s...\n", dir);
  }
  api.PR_Free(path);
  return code;
}

int init_crypto(bool readOnly) {
  NssEnvState& env = Env();
  const NssApi& api = Api();
  const PRUint32 flags = readOnly ? NSS_INIT_READONLY : 0;
  if (env.noProfile || !*ConfigDirectory(nullptr)) return kDirectoryMissing;
  char dir[kConfigDirectorySize * 3];
  if (!NssPathFromSystem(ConfigDirectory(nullptr), dir, sizeof dir)) dir[0] = '\0';
  char* sqlDir = api.PR_smprintf("sql:%s", dir);
  if (!sqlDir) return kOutOfMemory;
  SECStatus rv = api.NSS_Initialize(sqlDir, env.dbNamePrefix, env.dbNamePrefix, env.moduleDbName,
                                    flags);
  api.PR_Free(sqlDir);
  if (rv != SECSuccess && env.flavour == Flavour::kFoxRegTool)
    rv = api.NSS_Initialize(dir, env.dbNamePrefix, env.dbNamePrefix, env.moduleDbName, flags);
  if (rv == SECSuccess) return 0;
  PrintNssError(env.errorPrefix, "%s",
                env.flavour == Flavour::kFoxRegTool ? "function failed" : "NSS_Initialize failed");
  PrintNsprErrorText();
  return kInitializeFailed;
}

}  // namespace nssenv
