#include "keysim/daemon/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keysim/bench/StateFile.h"
#include "keysim/client/WireFormat.h"
#include "keysim/daemon/Channels.h"

namespace keysim::daemon {
namespace {

constexpr const char* kDefaultBench = "default";

bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Line reader over a client socket with a bounded line length.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool Next(std::string* line) {
    for (;;) {
      std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        line->assign(buffer_, 0, newline);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        buffer_.erase(0, newline + 1);
        return true;
      }
      if (buffer_.size() > wire::kMaxLineLength) return false;
      char chunk[16384];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace

Server::Server() = default;

Server::~Server() {
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

bool Server::Listen(std::uint16_t port, std::string* error) {
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "pipe: " + std::string(std::strerror(errno));
    return false;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    *error = "socket: " + std::string(std::strerror(errno));
    return false;
  }
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

bool Server::UseStateFile(const std::string& path, std::string* error) {
  stateFile_ = path;
  Bench& bench = *BenchNamed(kDefaultBench);
  if (::access(path.c_str(), F_OK) == 0 && !LoadBench(&bench, path, error)) return false;
  std::lock_guard<std::mutex> lock(bench.Mutex());
  savedChanges_ = bench.ChangeCountLocked();
  return true;
}

Bench* Server::BenchNamed(const std::string& name) {
  std::lock_guard<std::mutex> lock(benchesMutex_);
  auto it = benches_.find(name);
  if (it == benches_.end()) {
    if (benches_.size() >= kMaxBenches) return nullptr;
    it = benches_.emplace(name, std::make_unique<Bench>(name)).first;
  }
  return it->second.get();
}

bool Server::Save(std::string* error) {
  if (stateFile_.empty()) {
    *error = "keysimd runs without a state file";
    return false;
  }
  std::lock_guard<std::mutex> lock(saveMutex_);
  Bench& bench = *BenchNamed(kDefaultBench);
  {
    std::lock_guard<std::mutex> benchLock(bench.Mutex());
    savedChanges_ = bench.ChangeCountLocked();
  }
  return SaveBench(bench, stateFile_, error);
}

void Server::SaveIfChanged() {
  if (stateFile_.empty()) return;
  Bench& bench = *BenchNamed(kDefaultBench);
  std::uint64_t changes = 0;
  {
    std::lock_guard<std::mutex> lock(bench.Mutex());
    changes = bench.ChangeCountLocked();
  }
  std::string error;
  if (changes != savedChanges_) Save(&error);
}

void Server::Stop() {
  char byte = 1;
  ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  (void)ignored;
}

// The first line picks the channel and the bench: "KEYSIM 1 device|control <bench>".
void Server::Serve(Client* client) {
  LineReader reader(client->fd);
  std::string line;
  std::unique_ptr<DeviceChannel> device;
  std::unique_ptr<ControlChannel> control;
  if (reader.Next(&line)) {
    std::vector<std::string> w = wire::Words(line);
    std::uint64_t version = 0;
    if (w.size() == 4 && w[0] == "KEYSIM" && wire::Number(w[1], 1000, &version) &&
        version == static_cast<std::uint64_t>(wire::kProtocolVersion) && wire::ValidBenchName(w[3]) &&
        (w[2] == "device" || w[2] == "control")) {
      Bench* bench = BenchNamed(w[3]);
      if (bench == nullptr) {
        SendAll(client->fd, "ERR too many benches\n");
      } else if (w[2] == "device") {
        device = std::make_unique<DeviceChannel>(*bench);
      } else {
        control = std::make_unique<ControlChannel>(
            *bench, [client] { client->stopAfterReply = true; },
            [this](std::string* error) { return Save(error); });
      }
      if (device || control) SendAll(client->fd, "OK keysimd " + std::to_string(wire::kProtocolVersion) + "\n");
    } else {
      SendAll(client->fd, "ERR expected: KEYSIM 1 device|control <bench>\n");
    }
  }
  while ((device || control) && reader.Next(&line)) {
    std::vector<std::string> words = wire::Words(line);
    std::vector<std::string> extra;
    std::string reply = device ? device->Handle(words) : control->Handle(words, &extra);
    reply += "\n";
    for (const std::string& more : extra) reply += more + "\n";
    const bool sent = SendAll(client->fd, reply);
    if (client->stopAfterReply) {
      Stop();
      break;
    }
    if (!sent) break;
    SaveIfChanged();
  }
  ::shutdown(client->fd, SHUT_RDWR);
  client->done = true;
}

void Server::ReapFinished() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      ::close((*it)->fd);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, 1000);
    ReapFinished();
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(clientsMutex_);
    // Loopback peers only, and a bounded number of them.
    if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || clients_.size() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto client = std::make_unique<Client>();
    client->fd = fd;
    Client* raw = client.get();
    clients_.push_back(std::move(client));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (auto& client : clients_) ::shutdown(client->fd, SHUT_RDWR);
  }
  for (auto& client : clients_) {
    client->thread.join();
    ::close(client->fd);
  }
  clients_.clear();
  std::string error;
  if (!stateFile_.empty()) Save(&error);
}

}  // namespace keysim::daemon
