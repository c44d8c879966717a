// keysimd's listener: 127.0.0.1 only, one thread per client (bounded), a
// bench per name, and a clean stop on a signal or a SHUTDOWN request.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "keysim/bench/Bench.h"

namespace keysim::daemon {

class Server {
 public:
  static constexpr std::size_t kMaxClients = 64;
  static constexpr std::size_t kMaxBenches = 256;

  Server();
  ~Server();

  // Binds 127.0.0.1:port (0: any free port) and starts listening.
  bool Listen(std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return port_; }
  // The "default" bench is kept in this file: loaded now, saved on change.
  bool UseStateFile(const std::string& path, std::string* error);
  // Serves until Stop; closes every client before returning.
  void Run();
  // Safe from a signal handler.
  void Stop();

 private:
  struct Client {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    // A SHUTDOWN request: the daemon stops once its "OK" has been sent, so
    // the requester always learns that it was heard.
    bool stopAfterReply = false;
  };

  // Null once kMaxBenches exist and the name is new.
  Bench* BenchNamed(const std::string& name);
  void Serve(Client* client);
  void SaveIfChanged();
  bool Save(std::string* error);
  void ReapFinished();

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex benchesMutex_;
  std::map<std::string, std::unique_ptr<Bench>> benches_;
  std::mutex clientsMutex_;
  std::list<std::unique_ptr<Client>> clients_;
  std::string stateFile_;
  std::mutex saveMutex_;
  std::uint64_t savedChanges_ = 0;
};

}  // namespace keysim::daemon
