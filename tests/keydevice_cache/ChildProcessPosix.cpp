#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>

extern char** environ;

namespace testproc {

std::string SiblingProgram(const std::string& name) {
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

struct ChildProcess::State {
  pid_t pid = -1;
  int input = -1;   // our end of the child's stdin
  int output = -1;  // our end of the child's stdout
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0) Kill();
  if (state_->input >= 0) close(state_->input);
  if (state_->output >= 0) close(state_->output);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&state_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  state_->input = toChild[1];
  state_->output = fromChild[0];
  if (spawned != 0) state_->pid = -1;
  return spawned == 0;
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c;
  while (read(state_->output, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int ChildProcess::Finish() {
  if (state_->input >= 0) {
    close(state_->input);
    state_->input = -1;
  }
  if (state_->pid <= 0) return -1;
  int status = 0;
  const pid_t waited = waitpid(state_->pid, &status, 0);
  state_->pid = -1;
  return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (state_->pid <= 0) return;
  kill(state_->pid, SIGKILL);
  int status = 0;
  waitpid(state_->pid, &status, 0);
  state_->pid = -1;
}

}  // namespace testproc
