// keysimd: serves simulated USB keys on a loopback TCP port.
//
//   keysimd [--port N] [--port-file FILE] [--pid-file FILE] [--state-file FILE] [--detach]
//           [--log-file FILE]
//   keysimd --stop (--port N | --port-file FILE) [--pid-file FILE]
//
// Prints "keysimd listening on 127.0.0.1:<port>" once it accepts clients.
// --port 0 (the default) takes any free port; --port-file records it for
// clients and test fixtures. --detach returns once the daemon is ready and
// leaves it running in the background. SIGINT, SIGTERM or a SHUTDOWN
// request stop it cleanly. --stop asks a running daemon to stop and waits
// for its process to end when --pid-file names it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"
#include "keysim/daemon/Server.h"

namespace {

keysim::daemon::Server* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->Stop();
}

struct Arguments {
  std::uint16_t port = 0;
  bool portGiven = false;
  std::string portFile;
  std::string pidFile;
  std::string stateFile;
  std::string logFile;  // where a detached daemon's output goes
  bool detach = false;
  bool stop = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: keysimd [--port N] [--port-file FILE] [--pid-file FILE] [--state-file FILE] [--detach]\n"
               "               [--log-file FILE]\n"
               "       keysimd --stop (--port N | --port-file FILE) [--pid-file FILE]\n");
  return 2;
}

bool ParseArguments(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    std::uint64_t n = 0;
    if (a == "--port" && hasValue && keysim::wire::Number(argv[i + 1], 65535, &n)) {
      args->port = static_cast<std::uint16_t>(n);
      args->portGiven = true;
      ++i;
    } else if (a == "--port-file" && hasValue) {
      args->portFile = argv[++i];
    } else if (a == "--pid-file" && hasValue) {
      args->pidFile = argv[++i];
    } else if (a == "--state-file" && hasValue) {
      args->stateFile = argv[++i];
    } else if (a == "--log-file" && hasValue) {
      args->logFile = argv[++i];
    } else if (a == "--detach") {
      args->detach = true;
    } else if (a == "--stop") {
      args->stop = true;
    } else {
      return false;
    }
  }
  return true;
}

// Written under a temporary name and renamed, so a reader never sees half
// a number.
bool WriteNumberFile(const std::string& path, long value) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << value << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

long ReadNumberFile(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  return (in >> value) ? value : 0;
}

int Stop(const Arguments& args) {
  std::uint16_t port = args.port;
  if (!args.portGiven) {
    long fromFile = args.portFile.empty() ? 0 : ReadNumberFile(args.portFile);
    if (fromFile <= 0 || fromFile > 65535) {
      std::fprintf(stderr, "keysimd: no port to stop (give --port or --port-file)\n");
      return 1;
    }
    port = static_cast<std::uint16_t>(fromFile);
  }
  keysim::client::ControlClient control;
  if (!control.Connect(port) || !control.Shutdown()) {
    std::fprintf(stderr, "keysimd: no daemon answers on 127.0.0.1:%u\n", port);
    // What the daemon said before it went, if it kept a log.
    if (std::FILE* log = args.logFile.empty() ? nullptr : std::fopen(args.logFile.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, log)) std::fputs(line, stderr);
      std::fclose(log);
    }
    return 1;
  }
  long pid = args.pidFile.empty() ? 0 : ReadNumberFile(args.pidFile);
  // Bounded wait for the process to go: 20 s in 50 ms steps.
  for (int i = 0; pid > 0 && i < 400 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!args.portFile.empty()) std::remove(args.portFile.c_str());
  if (!args.pidFile.empty()) std::remove(args.pidFile.c_str());
  return 0;
}

// The parent waits (bounded) for the child to report that it is ready, so
// the port file exists when --detach returns.
int Detach(const std::string& logFile, int* readyFd) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child > 0) {
    ::close(pipeFds[1]);
    char byte = 0;
    ssize_t n = ::read(pipeFds[0], &byte, 1);
    std::_Exit(n == 1 && byte == 'R' ? 0 : 1);
  }
  ::close(pipeFds[0]);
  ::setsid();
  // ctest waits for the fixture's output pipes: the daemon must not hold
  // them. Its output (a sanitizer's report, say) goes to the log file.
  int null = ::open("/dev/null", O_RDWR);
  int log = logFile.empty() ? -1 : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(log >= 0 ? log : null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    if (null > 2) ::close(null);
  }
  if (log > 2) ::close(log);
  *readyFd = pipeFds[1];
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) return Usage();
  if (args.stop) return Stop(args);

  ::signal(SIGPIPE, SIG_IGN);
  keysim::daemon::Server server;
  std::string error;
  if (!server.Listen(args.port, &error)) {
    std::fprintf(stderr, "keysimd: %s\n", error.c_str());
    return 1;
  }
  if (!args.stateFile.empty() && !server.UseStateFile(args.stateFile, &error)) {
    std::fprintf(stderr, "keysimd: %s\n", error.c_str());
    return 1;
  }
  std::printf("keysimd listening on 127.0.0.1:%u\n", server.Port());
  std::fflush(stdout);
  int readyFd = -1;
  if (args.detach && Detach(args.logFile, &readyFd) != 0) {
    std::fprintf(stderr, "keysimd: cannot detach\n");
    return 1;
  }
  if ((!args.pidFile.empty() && !WriteNumberFile(args.pidFile, static_cast<long>(::getpid()))) ||
      (!args.portFile.empty() && !WriteNumberFile(args.portFile, server.Port()))) {
    std::fprintf(stderr, "keysimd: cannot write the port or pid file\n");
    return 1;
  }
  gServer = &server;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  if (readyFd >= 0) {
    char ready = 'R';
    ssize_t ignored = ::write(readyFd, &ready, 1);
    (void)ignored;
    ::close(readyFd);
  }
  server.Run();
  gServer = nullptr;
  return 0;
}
