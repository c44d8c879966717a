#include <windows.h>
#include <shellapi.h>

#include "envcheck/client/ElevatedStart.h"

namespace envcheck {

bool StartElevatedAndWait(const char* program, const char* parameters, const char* directory) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  // No handle comes back when the shell handed the work to a running
  // program; there is nothing to wait for then.
  if (info.hProcess != nullptr) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  return true;
}

}  // namespace envcheck
