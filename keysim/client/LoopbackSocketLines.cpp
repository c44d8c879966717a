// The platform-independent half of LoopbackSocket: line splitting.
#include "keysim/client/LoopbackSocket.h"

namespace keysim::client {

bool LoopbackSocket::ReadLine(std::string* line, std::size_t maxLength) {
  for (;;) {
    std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      if (newline > maxLength) return false;
      line->assign(buffer_, 0, newline);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      buffer_.erase(0, newline + 1);
      return true;
    }
    if (buffer_.size() > maxLength || !Fill()) return false;
  }
}

}  // namespace keysim::client
