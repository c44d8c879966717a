// Shared by the native NSS tests: shell commands, scratch folders and
// databases made by NSS's own tools, console capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nssenv/NssEnvState.h"

namespace nsstest {

struct CommandResult {
  int exitCode;
  std::string output;  // standard output and error together
};
CommandResult Run(const std::string& command);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A scratch folder removed with the fixture.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An empty NSS database in "sql:" form (or the legacy form) made by certutil.
void MakeDatabase(const std::string& dir, bool legacy = false);

// The process's state started over and opened on dir, as FoxRegTool would.
class OpenDatabase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shuts NSS down so that the tools can read what the test wrote.
  void Close();
  // Opens the database again (after the tools changed it).
  void Open();
  ScratchDir scratch_;
  std::string db_;
  bool open_ = false;
};

// Standard output and standard error of one call.
struct Console {
  std::string out;
  std::string err;
};
template <class F>
Console Capture(F&& call) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  Console console;
  console.out = ::testing::internal::GetCapturedStdout();
  console.err = ::testing::internal::GetCapturedStderr();
  return console;
}

}  // namespace nsstest
