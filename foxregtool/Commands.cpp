#include <windows.h>

#include <cstdio>
#include <cstring>

#include "foxregtool/AddonCopy.h"
#include "foxregtool/AddonId.h"
#include "foxregtool/Commands.h"
#include "nssenv/CertOps.h"
#include "nssenv/Firefox.h"
#include "nssenv/ModuleOps.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/OtherArchitecture.h"

namespace foxregtool {
namespace {

using nssenv::kStandardOutput;
using nssenv::Print;

constexpr std::size_t kLibraryPathSize = 260;

// The PIN from standard input: up to a line end or the end of input; false
// when there is none or it is longer than the buffer allows.
bool ReadPinFromInput(char* pin, std::size_t capacity) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  std::size_t length = 0;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n' || c == '\r') break;
    if (length + 1 >= capacity) {
      SecureZeroMemory(pin, capacity);
      c = 0;
      return false;
    }
    pin[length++] = c;
  }
  c = 0;
  pin[length] = '\0';
  return length > 0;
}

}  // namespace

Command MatchCommand(const char* word) {
  struct Keyword {
    const char* text;
    Command command;
  };
  static constexpr Keyword kKeywords[] = {
      {"add", Command::kAdd}, {"del", Command::kDel}, {"reg", Command::kReg}, {"copy", Command::kCopy}};
  for (const Keyword& keyword : kKeywords)
    if (std::strncmp(word, keyword.text, std::strlen(keyword.text)) == 0) return keyword.command;
  if (std::strcmp(word, nssenv::kFindModuleCommand) == 0) return Command::kFindModule;
  if (std::strcmp(word, nssenv::kFindUserCertCommand) == 0) return Command::kFindUserCert;
  return Command::kUnsupported;
}

int RunAdd(char** argv, int firefoxKind) {
  if (!argv[3]) {
    Print(kStandardOutput, " argv[3] is null");
    return 0;
  }
  char library[kLibraryPathSize] = {};
  if (nssenv::GetModulePathName(argv[3], library, sizeof library,
                                firefoxKind != nssenv::FF_32BIT) == 0) {
    Print(kStandardOutput, "Find PKCS11 libarary:%s err!\n", argv[3]);
    return 0;
  }
  const int rv = nssenv::AddModule(argv[2], library, "", "", "");
  if (rv == 0) Print(kStandardOutput, "Firefox AddModule:%s SUCCESS\n", argv[2]);
  return rv;
}

int RunDel(char** argv) {
  const int found = nssenv::FindModule(argv[2]);
  if (found != 0) {
    Print(kStandardOutput, "Firefox FindModule:%s err!!!\n", argv[2]);
    return found;
  }
  const int rv = nssenv::DeleteModule(argv[2]);
  if (rv == 0) Print(kStandardOutput, "Firefox DeleteModule:%s SUCCESS\n", argv[2]);
  return rv;
}

int RunReg(char** argv) {
  if (!argv[3]) {
    Print(kStandardOutput, " argv[3] is null");
    return 0;
  }
  if (nssenv::AddCACert(argv[2], argv[3]) != 0)
    Print(kStandardOutput, "Firefox AddCACert:%s ,nickname:%s error\n", argv[2], argv[3]);
  return 0;
}

int RunCopy(char** argv) {
  char target[nssenv::kProfilePathSize + 64];
  std::snprintf(target, sizeof target, "%s\\extensions\\%s.xpi", nssenv::Env().profilePath,
                addonId);
  if (!CreateDirs(target))
    Print(kStandardOutput, "CreateDirs szExtensionPath:%s failed nRet=%x", target, -1);
  if (!CopyPackage(argv[2], target))
    Print(kStandardOutput, "CopyFile szExtensionPath:%s argv[2]:%s failed nRet=%x,ERR=%x", target,
          argv[2], 0, static_cast<unsigned>(GetLastError()));
  return 0;
}

int RunFindModule(char** argv) { return nssenv::FindModule(argv[2]); }

int RunFindUserCert(char** argv) {
  if (!argv[3]) return -1;
  char pin[nssenv::kHandoffPinCapacity + 1] = {};
  int rv = -1;
  if (ReadPinFromInput(pin, sizeof pin)) {
    nssenv::PinArg pinArg;
    pinArg.source = nssenv::kPinPlain;
    pinArg.data = pin;
    rv = nssenv::FindUserCert(argv[2], argv[3], &pinArg);
  }
  SecureZeroMemory(pin, sizeof pin);
  return rv;
}

}  // namespace foxregtool
