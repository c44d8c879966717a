// A TCP connection to 127.0.0.1 and nothing else, with line-based reads.
// One implementation per platform (posix/, win32/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keysim::client {

class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  ~LoopbackSocket() { Close(); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Every read waits at most timeoutSeconds, so a silent daemon cannot hang
  // its client.
  bool Connect(std::uint16_t port, int timeoutSeconds);
  bool IsOpen() const { return handle_ != kClosed; }
  bool SendAll(const std::string& data);
  // One line without its "\n"; false on close, time-out or a line longer
  // than maxLength.
  bool ReadLine(std::string* line, std::size_t maxLength);
  void Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  // Reads what is available into buffer_; false on close or error.
  bool Fill();

  std::intptr_t handle_ = kClosed;
  std::string buffer_;
};

}  // namespace keysim::client
