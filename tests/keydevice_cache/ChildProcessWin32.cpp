#include "ChildProcess.h"

#include <windows.h>

namespace testproc {

std::string SiblingProgram(const std::string& name) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self);
  return path.substr(0, path.rfind('\\') + 1) + name + ".exe";
}

struct ChildProcess::State {
  HANDLE process = nullptr;
  HANDLE input = nullptr;   // our end of the child's stdin
  HANDLE output = nullptr;  // our end of the child's stdout
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->process) Kill();
  if (state_->input) CloseHandle(state_->input);
  if (state_->output) CloseHandle(state_->output);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  if (!CreatePipe(&childInput, &state_->input, &inherit, 0)) return false;
  if (!CreatePipe(&state_->output, &childOutput, &inherit, 0)) return false;
  SetHandleInformation(state_->input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(state_->output, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine = "\"" + program + "\"";
  for (const auto& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  const BOOL created = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &info);
  CloseHandle(childInput);
  CloseHandle(childOutput);
  if (!created) return false;
  CloseHandle(info.hThread);
  state_->process = info.hProcess;
  return true;
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c;
  DWORD got = 0;
  while (ReadFile(state_->output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') line += c;
  return line;
}

int ChildProcess::Finish() {
  if (state_->input) {
    CloseHandle(state_->input);
    state_->input = nullptr;
  }
  if (!state_->process) return -1;
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(state_->process, &code);
  CloseHandle(state_->process);
  state_->process = nullptr;
  return known ? static_cast<int>(code) : -1;
}

void ChildProcess::Kill() {
  if (!state_->process) return;
  TerminateProcess(state_->process, 9);
  WaitForSingleObject(state_->process, INFINITE);
  CloseHandle(state_->process);
  state_->process = nullptr;
}

}  // namespace testproc
