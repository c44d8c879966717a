// The bank page's script (KeyInfoComPage.js: prints GetCSP() and GetSN())
// run by Wine's cscript in a process of its own, which inherits the test's
// environment: KEYSIM_PORT_FILE from ctest, KEYSIM_BENCH from the test.
#pragma once

#include <windows.h>

#include <string>

// The script hosts of a 64-bit Windows: the native one, and the 32-bit one
// a 32-bit browser's page would run in (it loads the 32-bit server).
inline constexpr char kScriptHost[] = "cscript.exe";
inline constexpr char kScriptHost32[] = "C:\\windows\\syswow64\\cscript.exe";

class PageScript {
 public:
  explicit PageScript(const char* host = kScriptHost) : host_(host) {}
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
  static std::string Run(const char* host = kScriptHost);

 private:
  void Drain();

  const char* host_;
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  DWORD processId_ = 0;
  std::string text_;
};
