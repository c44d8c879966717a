#include "nssenv/ModuleOps.h"

#include <cstdlib>
#include <cstring>

#include "nssenv/CryptoInit.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"

namespace nssenv {
namespace {

constexpr FlagName kMechanismRows[] = {
    {"RSA", 0x1},      {"DSA", 0x2},      {"RC2", 0x4},           {"RC4", 0x8},
    {"RC5", 0x80},     {"DES", 0x10},     {"DH", 0x20},           {"FORTEZZA", 0x40},
    {"SHA1", 0x100},   {"MD5", 0x200},    {"MD2", 0x400},         {"SSL", 0x800},
    {"TLS", 0x1000},   {"RANDOM", 0x8000000}, {"FRIENDLY", 0x10000000},
};
constexpr FlagName kCipherRows[] = {{"FORTEZZA", 0x1}};

// What PL_strcasecmp does for these ASCII names, without needing plc4's
// entry point in SignBridge.
bool SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(*a);
    const unsigned char cb = static_cast<unsigned char>(*b);
    const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
    const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
    if (la != lb) return false;
    if (la == 0) return true;
  }
}

constexpr int kInternalModuleType = 1;
constexpr int kFipsModuleType = 2;

}  // namespace

const FlagTable kMechanismFlags{kMechanismRows, sizeof kMechanismRows / sizeof *kMechanismRows};
const FlagTable kCipherFlags{kCipherRows, sizeof kCipherRows / sizeof *kCipherRows};

unsigned long ParseFlagList(const char* text, const FlagTable& table) {
  if (!text || !*text) return 0;
  const NssApi& api = Api();
  char* copy = api.PORT_Strdup(text);
  if (!copy) {
    if (Env().flavour == Flavour::kFoxRegTool) {
      Print(kStandardError, "ERROR: Out of memory.\n");
      std::exit(kOutOfMemory);
    }
    return 0;
  }
  unsigned long bits = 0;
  char* piece = copy;
  while (piece) {
    char* colon = std::strchr(piece, ':');
    if (colon) *colon = '\0';
    bool known = false;
    for (std::size_t i = 0; i < table.count; ++i) {
      if (SameIgnoringCase(piece, table.rows[i].name)) {
        bits |= table.rows[i].bits;
        known = true;
        break;
      }
    }
    if (!known) Print(kStandardError, "\"%s\" is not a recognized value.\n", piece);
    piece = colon ? colon + 1 : nullptr;
  }
  api.PORT_Free(copy);
  return bits;
}

int AddModule(const char* moduleName, const char* libraryPath, const char* cipherList,
              const char* mechanismList, const char* moduleParameters) {
  const NssApi& api = Api();
  const unsigned long mechanisms = ParseFlagList(mechanismList, kMechanismFlags);
  const unsigned long ciphers = ParseFlagList(cipherList, kCipherFlags);
  // NSS refuses an empty parameter text (SEC_ERROR_INVALID_ARGS); empty
  // means none.
  char* parameters =
      moduleParameters && *moduleParameters ? const_cast<char*>(moduleParameters) : nullptr;
  const SECStatus rv = api.SECMOD_AddNewModuleEx(
      moduleName, libraryPath, api.SECMOD_PubMechFlagstoInternal(mechanisms),
      api.SECMOD_PubCipherFlagstoInternal(ciphers), parameters, nullptr);
  if (rv == SECSuccess) {
    Print(kStandardOutput, "Module \"%s\" added to database.\n", moduleName);
    return 0;
  }
  char* cause = nullptr;
  const PRInt32 length = api.PR_GetErrorTextLength();
  if (length > 0) {
    cause = static_cast<char*>(api.PR_Malloc(static_cast<PRUint32>(length) + 1));
    if (cause) {
      cause[length] = '\0';
      api.PR_GetErrorText(cause);
    }
  }
  // NSS sets an error code, seldom a text: its code's text is the cause
  // then, as modutil gives it.
  const char* codeText = api.PR_ErrorToString(api.PORT_GetError(), PR_LANGUAGE_I_DEFAULT);
  Print(kStandardError, "ERROR: Failed to add module \"%s\". Probable cause : \"%s\".\n",
        moduleName, cause ? cause : codeText ? codeText : "");
  if (cause) api.PR_Free(cause);
  return kAddModuleFailed;
}

int FindModule(const char* moduleName) {
  if (!moduleName || !*moduleName) return kNoModuleName;
  const NssApi& api = Api();
  SECMODModule* module = api.SECMOD_FindModule(moduleName);
  if (module) {
    api.SECMOD_DestroyModule(module);
    return 0;
  }
  Print(kStandardError, "ERROR: Module \"%s\" not found in database.\n", moduleName);
  return kModuleNotFound;
}

int DeleteModule(const char* moduleName) {
  int type = 0;
  if (Api().SECMOD_DeleteModule(moduleName, &type) == SECSuccess) {
    Print(kStandardOutput, "Module \"%s\" deleted from database.\n", moduleName);
    return 0;
  }
  if (type == kInternalModuleType || type == kFipsModuleType) {
    Print(kStandardError, "ERROR: Cannot delete internal module.\n");
    return kInternalModule;
  }
  Print(kStandardError, "ERROR: Failed to delete module \"%s\".\n", moduleName);
  return kDeleteModuleFailed;
}

}  // namespace nssenv
