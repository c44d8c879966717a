// The bank page's script (KeyInfoComPage.js: prints GetCSP() and GetSN())
// run by Wine's cscript in a process of its own, which inherits the test's
// environment: KEYSIM_PORT_FILE from ctest, KEYSIM_BENCH from the test.
#pragma once

#include <windows.h>

#include <string>

class PageScript {
 public:
  PageScript() = default;
  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  bool Start();
  DWORD ProcessId() const { return processId_; }
  bool Running() const;
  // Waits at most timeoutMs for the script to end; false (the script is
  // stopped) when it did not. The output with "\r\n" turned into "\n".
  bool Finish(DWORD timeoutMs, std::string* output);

  // Runs it to the end.
  static std::string Run();

 private:
  void Drain();

  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  DWORD processId_ = 0;
  std::string text_;
};
