// FoxRegTool: registers the key's PKCS#11 module, the bank's CA and the
// add-on in the default Firefox profile. A GUI-subsystem program: its lines
// are seen only when the starting program redirects its handles.
#include <windows.h>

#include "foxregtool/Commands.h"
#include "foxregtool/Handoff.h"
#include "nssenv/CryptoInit.h"
#include "nssenv/Firefox.h"
#include "nssenv/NssConsole.h"
#include "nssenv/ModuleOps.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/OtherArchitecture.h"

using nssenv::kStandardOutput;
using nssenv::Print;

namespace {

int RunCommand(char** argv, int firefoxKind) {
  using foxregtool::Command;
  switch (foxregtool::MatchCommand(argv[1])) {
    case Command::kAdd: return foxregtool::RunAdd(argv, firefoxKind);
    case Command::kDel: return foxregtool::RunDel(argv);
    case Command::kReg: return foxregtool::RunReg(argv);
    case Command::kCopy: return foxregtool::RunCopy(argv);
    case Command::kFindModule: return foxregtool::RunFindModule(argv);
    case Command::kFindUserCert: return foxregtool::RunFindUserCert(argv);
    case Command::kUnsupported: break;
  }
  Print(kStandardOutput, "unsupported argv[2]\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;  // argv ends with its null entry; the count is not needed
  nssenv::ResetEnv(nssenv::LinkedNssApi(), nssenv::Flavour::kFoxRegTool);
  if (!argv[1] || !argv[2]) {
    Print(kStandardOutput, " argv[1] or argv[2] is null\n");
    return 0;
  }
  using foxregtool::Command;
  const Command command = foxregtool::MatchCommand(argv[1]);
  const int firefoxKind = nssenv::GetFirefoxInfo();
  if (firefoxKind == nssenv::FF_NOT_INSTALLED) {
    Print(kStandardOutput, "Firefox is not installed!\n");
    // The internal sub-commands answer "not found" to their caller.
    if (command == Command::kFindModule) return nssenv::kModuleNotFound;
    if (command == Command::kFindUserCert) return -1;
    return 0;
  }
  // The module is loaded by NSS before it is recorded: only a process of
  // Firefox's bitness can add it, or find it to delete it.
  if (nssenv::FirefoxOfOtherBitness(firefoxKind)) {
    if (command == Command::kAdd) return foxregtool::HandToOtherArchitecture(argv, nssenv::kAddModuleFailed);
    if (command == Command::kDel) return foxregtool::HandToOtherArchitecture(argv, nssenv::kDeleteModuleFailed);
  }
  nssenv::SetErrorPrefixFromArgv0(argv[0]);
  char firefoxFolder[MAX_PATH + 32];
  nssenv::FirefoxFolder(firefoxFolder, sizeof firefoxFolder);
  nssenv::FindDefaultProfile(firefoxFolder);
  PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  nssenv::ConfigDirectory(nssenv::Env().profilePath);

  const int check = nssenv::check_crypto();
  if (check != 0 && check != nssenv::kNoModuleDb) {
    Print(kStandardOutput, "Firefox check_crypto errcode:%x\n", check);
    PR_Cleanup();
    return check;
  }
  const int init = nssenv::init_crypto(false);
  if (init != 0) {
    Print(kStandardOutput, "Firefox init_crypto errcode:%x\n", init);
    PR_Cleanup();
    return init;
  }
  const int rv = RunCommand(argv, firefoxKind);
  NSS_Shutdown();
  PR_Cleanup();
  return rv;
}
