#include <windows.h>

#include <cstring>

#include "foxregtool/Handoff.h"
#include "nssenv/NssConsole.h"
#include "nssenv/OtherArchitecture.h"
#include "nssenv/platform/HelperProcess.h"

namespace foxregtool {

int HandToOtherArchitecture(char** argv, int failureCode) {
  constexpr bool kProcess64Bit = sizeof(void*) == 8;
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  char program[2 * MAX_PATH] = {};
  if (length == 0 || length >= MAX_PATH) {
    nssenv::Print(nssenv::kStandardOutput, "FoxRegTool handoff: own path unknown\n");
    return failureCode;
  }
  char* lastBackslash = std::strrchr(folder, '\\');
  if (lastBackslash) lastBackslash[1] = '\0';
  char line[4096] = {};
  bool fits = nssenv::OtherFoxRegToolPath(folder, nssenv::InstalledAs::kFoxRegTool, kProcess64Bit,
                                          program, sizeof program) &&
              nssenv::AppendCommandLineArgument(line, sizeof line, program);
  for (char** arg = argv + 1; fits && *arg; ++arg)
    fits = nssenv::AppendCommandLineArgument(line, sizeof line, *arg);
  if (!fits) {
    nssenv::Print(nssenv::kStandardOutput, "FoxRegTool handoff: command line too long\n");
    return failureCode;
  }
  unsigned exitCode = 0, systemError = 0;
  const nssenv::HelperOutcome outcome = nssenv::RunHelperProgram(
      program, line, nullptr, 0, nssenv::kHelperTimeoutMs, &exitCode, &systemError);
  if (outcome == nssenv::HelperOutcome::kExited) return static_cast<int>(exitCode);
  if (outcome == nssenv::HelperOutcome::kNotStarted)
    nssenv::Print(nssenv::kStandardOutput, "FoxRegTool handoff: %s not started (error %u)\n", program,
                  systemError);
  else
    nssenv::Print(nssenv::kStandardOutput, "FoxRegTool handoff: %s did not end in time\n", program);
  return failureCode;
}

}  // namespace foxregtool
