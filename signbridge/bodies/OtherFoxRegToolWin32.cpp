/*
 * Builds the command line for the other-bitness FoxRegTool beside this library and runs it through
 * RunHelperProgram with a timeout. The helper's three outcomes become a bool and an exit code.
 */
#include <windows.h>

#include <cstring>

#include "common/Log.h"
#include "nssenv/OtherArchitecture.h"
#include "nssenv/platform/HelperProcess.h"
#include "signbridge/ModuleState.h"
#include "signbridge/bodies/OtherFoxRegTool.h"

bool RunOtherFoxRegTool(const char* const* arguments, const unsigned char* input, std::size_t inputLength,
                        int* exitCode) {
  // The bitness of this process, taken from its pointer size, tells OtherFoxRegToolPath which tool
  // is the other one.
  constexpr bool kProcess64Bit = sizeof(void*) == 8;
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module::instance), folder, MAX_PATH);
  // A length of MAX_PATH means GetModuleFileNameA truncated the path, so the path is refused.
  if (length == 0 || length >= MAX_PATH) {
    WriteLog(zklog::kLevelExport, "OtherFoxRegTool own path failed");
    return false;
  }
  char* lastBackslash = std::strrchr(folder, '\\');
  // Cutting after the last backslash keeps the folder with its trailing separator, ready for the
  // tool's name.
  if (lastBackslash) lastBackslash[1] = '\0';
  char program[2 * MAX_PATH] = {};
  char line[4096] = {};
  // The program path is also the first command-line argument. Once one append fails, fits stays
  // false and later appends are skipped.
  bool fits = nssenv::OtherFoxRegToolPath(folder, nssenv::InstalledAs::kSignBridge, kProcess64Bit, program,
                                          sizeof program) &&
              nssenv::AppendCommandLineArgument(line, sizeof line, program);
  for (const char* const* argument = arguments; fits && *argument; ++argument)
    fits = nssenv::AppendCommandLineArgument(line, sizeof line, *argument);
  if (!fits) {
    WriteLog(zklog::kLevelExport, "OtherFoxRegTool command line too long");
    return false;
  }
  unsigned code = 0, systemError = 0;
  const nssenv::HelperOutcome outcome =
      nssenv::RunHelperProgram(program, line, input, inputLength, nssenv::kHelperTimeoutMs, &code, &systemError);
  switch (outcome) {
    case nssenv::HelperOutcome::kExited:
      // Only arguments[0] is logged. *exitCode is written only on this path.
      WriteLog(zklog::kLevelExport, "OtherFoxRegTool %s %s nRet=%x", program, arguments[0], code);
      *exitCode = static_cast<int>(code);
      return true;
    case nssenv::HelperOutcome::kNotStarted:
      WriteLog(zklog::kLevelExport, "OtherFoxRegTool %s not started, error=%x", program, systemError);
      return false;
    case nssenv::HelperOutcome::kTimedOut:
      WriteLog(zklog::kLevelExport, "OtherFoxRegTool %s timed out", program);
      return false;
  }
  // Reached only with an outcome outside the three cases, and *exitCode is left unset.
  return false;
}
