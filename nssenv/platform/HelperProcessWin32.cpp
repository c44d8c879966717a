#include <windows.h>

#include "nssenv/platform/HelperProcess.h"

namespace nssenv {
namespace {

// An inheritable copy of one of our standard handles, or null when we have
// none (a GUI host): the helper's lines go where ours go.
HANDLE InheritableStandardHandle(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

void CloseIfOpen(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

HelperOutcome RunHelperProgram(const char* program, char* commandLine, const unsigned char* input,
                               std::size_t inputLength, unsigned timeoutMs, unsigned* exitCode,
                               unsigned* systemError) {
  *exitCode = 0;
  *systemError = 0;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
    *systemError = GetLastError();
    return HelperOutcome::kNotStarted;
  }
  // Only the child's end is inherited.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  HANDLE output = InheritableStandardHandle(STD_OUTPUT_HANDLE);
  HANDLE error = InheritableStandardHandle(STD_ERROR_HANDLE);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  if (!started) *systemError = GetLastError();
  CloseHandle(inputRead);
  CloseIfOpen(output);
  CloseIfOpen(error);
  if (!started) {
    CloseHandle(inputWrite);
    return HelperOutcome::kNotStarted;
  }
  CloseHandle(process.hThread);

  // A PIN is far below the pipe's buffer: the write does not wait for the
  // child to read. Closing our end gives the child its end of input.
  DWORD written = 0;
  if (inputLength > 0) WriteFile(inputWrite, input, static_cast<DWORD>(inputLength), &written, nullptr);
  CloseHandle(inputWrite);

  HelperOutcome outcome = HelperOutcome::kExited;
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    outcome = HelperOutcome::kTimedOut;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    *exitCode = code;
  }
  CloseHandle(process.hProcess);
  return outcome;
}

}  // namespace nssenv
