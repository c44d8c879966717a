// Stand-in for the maker's assistant RARADIr.exe: a started copy records how
// it was started and leaves a resident copy holding the assistant's mutex,
// which is what the product's environment check looks for.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testrig/assistant/AssistantStandIn.h"

namespace {

constexpr char kResident[] = "--resident";
constexpr char kQuit[] = "--quit";
constexpr DWORD kPollMs = 20;
constexpr DWORD kStartLimitMs = 10 * 1000;
// A resident copy that no test stops must not outlive the test run.
constexpr DWORD kResidentLimitMs = 10 * 60 * 1000;

// The command line after the program name (quoted or not), trimmed.
std::string Arguments() {
  const char* line = GetCommandLineA();
  if (*line == '"') {
    const char* close = std::strchr(line + 1, '"');
    line = close ? close + 1 : line + std::strlen(line);
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  std::string arguments(line);
  const auto first = arguments.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return arguments.substr(first, arguments.find_last_not_of(" \t") - first + 1);
}

bool MutexExists() {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kAssistantMutexName);
  if (mutex) CloseHandle(mutex);
  return mutex != nullptr;
}

// Polls every 20 ms, 10 s at most.
bool MutexBecomes(bool exists) {
  for (DWORD waited = 0; waited <= kStartLimitMs; waited += kPollMs) {
    if (MutexExists() == exists) return true;
    Sleep(kPollMs);
  }
  return false;
}

int Resident() {
  // The event before the mutex: whoever sees the mutex may ask this copy to
  // quit at once.
  HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, kAssistantQuitEvent);
  if (!quit) return 1;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kAssistantMutexName);
  if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) WaitForSingleObject(quit, kResidentLimitMs);
  // The event goes first, so that once the mutex is gone a new copy finds
  // no signalled event left over.
  CloseHandle(quit);
  if (mutex) CloseHandle(mutex);
  return mutex ? 0 : 1;
}

// Returns once no copy holds the mutex any more, so that a start right after
// it finds none.
int Quit() {
  if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, kAssistantQuitEvent)) {
    SetEvent(quit);
    CloseHandle(quit);
  }
  return MutexBecomes(false) ? 0 : 1;
}

void LogStart(const std::string& arguments) {
  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof directory, directory);
  if (FILE* log = std::fopen(kAssistantStartsLog, "a")) {
    std::fprintf(log, "start dir=%s args=%s\n", directory, arguments.c_str());
    std::fclose(log);
  }
}

bool StartResident() {
  char self[MAX_PATH] = {};
  if (!GetModuleFileNameA(nullptr, self, sizeof self)) return false;
  std::string command = std::string("\"") + self + "\" " + kResident;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string arguments = Arguments();
  if (arguments == kResident) return Resident();
  if (arguments == kQuit) return Quit();
  LogStart(arguments);
  // Like the real assistant, one resident copy per session.
  if (MutexExists()) return 0;
  return StartResident() && MutexBecomes(true) ? 0 : 1;
}
