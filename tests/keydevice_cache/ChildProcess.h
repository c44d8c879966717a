// A helper process for the cross-process cache tests: started with
// arguments, talked to over its standard input and output.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testproc {

// The path of a program built beside the running test program.
std::string SiblingProgram(const std::string& name);

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // One line of the child's output without its newline; empty at its end.
  std::string ReadLine();
  // Closes the child's input (its signal to finish) and waits for its exit
  // code; -1 when it did not exit normally.
  int Finish();
  // Ends the child at once, as a crash would.
  void Kill();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testproc
