#include "tests/keyinfocom/PageScript.h"

namespace {
// Far beyond what a page script needs; only a hang reaches it.
constexpr DWORD kScriptTimeoutMs = 120000;
}  // namespace

PageScript::~PageScript() {
  if (process_) {
    if (Running()) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  if (output_) CloseHandle(output_);
}

bool PageScript::Start() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE write = nullptr;
  if (!CreatePipe(&output_, &write, &inherit, 1 << 16)) return false;
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = write;
  std::string command = std::string("\"") + host_ + "\" //nologo \"" + KEYINFOCOM_PAGE_SCRIPT + "\"";
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &started);
  CloseHandle(write);
  if (!ok) return false;
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  processId_ = started.dwProcessId;
  return true;
}

bool PageScript::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

// Reads what is there without waiting for the pipe's end: a process the
// script started may hold the pipe open.
void PageScript::Drain() {
  DWORD available = 0;
  while (PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(output_, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr) || got == 0)
      break;
    text_.append(chunk, got);
  }
}

bool PageScript::Finish(DWORD timeoutMs, std::string* output) {
  if (!process_) return false;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  bool ended = false;
  while (!ended && GetTickCount64() < deadline) {
    ended = WaitForSingleObject(process_, 50) == WAIT_OBJECT_0;
    Drain();
  }
  if (!ended) TerminateProcess(process_, 1);
  output->clear();
  for (char c : text_)
    if (c != '\r') output->push_back(c);
  return ended;
}

std::string PageScript::Run(const char* host) {
  PageScript page(host);
  std::string output;
  if (!page.Start()) return "<cscript did not start>";
  if (!page.Finish(kScriptTimeoutMs, &output)) return "<cscript did not end>: " + output;
  return output;
}
