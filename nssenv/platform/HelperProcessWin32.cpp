#include <windows.h>

#include <initializer_list>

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
  // The pipe carries a PIN: its read end is inheritable only for the start
  // itself, so that a program the host starts on another thread meanwhile
  // is most unlikely to get it.
  HANDLE inputRead = nullptr, inputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
    *systemError = GetLastError();
    return HelperOutcome::kNotStarted;
  }
  HANDLE output = InheritableStandardHandle(STD_OUTPUT_HANDLE);
  HANDLE error = InheritableStandardHandle(STD_ERROR_HANDLE);
  HANDLE inherited[3] = {inputRead};
  DWORD inheritedCount = 1;
  for (HANDLE handle : {output, error})
    if (handle != nullptr) inherited[inheritedCount++] = handle;

  // The child inherits these handles and no other inheritable handle of
  // the host's.
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  auto* attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, listSize));
  BOOL started = attributes != nullptr && InitializeProcThreadAttributeList(attributes, 1, 0, &listSize);
  const bool listMade = started;
  if (started)
    started = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                        inheritedCount * sizeof(HANDLE), nullptr, nullptr);
  PROCESS_INFORMATION process = {};
  if (started) {
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = attributes;
    SetHandleInformation(inputRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    started = CreateProcessA(program, commandLine, nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                             &startup.StartupInfo, &process);
  }
  if (!started) *systemError = GetLastError();
  if (listMade) DeleteProcThreadAttributeList(attributes);
  if (attributes != nullptr) HeapFree(GetProcessHeap(), 0, attributes);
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
