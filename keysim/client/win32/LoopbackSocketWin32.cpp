#include <winsock2.h>
#include <ws2tcpip.h>


#include "keysim/client/LoopbackSocket.h"

namespace keysim::client {
namespace {

// Winsock is started once per load of the module and left running: a
// client may live in a DLL that is never told when the process ends. (Not
// std::call_once: the MinGW runtime keeps a handle for it that each unload
// of the DLL would lose.)
BOOL CALLBACK StartWinsockOnce(PINIT_ONCE, PVOID, PVOID*) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool StartWinsock() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  return InitOnceExecuteOnce(&once, StartWinsockOnce, nullptr, nullptr) != FALSE;
}

}  // namespace

bool LoopbackSocket::Connect(std::uint16_t port, int timeoutSeconds) {
  Close();
  if (!StartWinsock()) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  DWORD timeout = static_cast<DWORD>(timeoutSeconds) * 1000;
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return false;
  }
  handle_ = static_cast<std::intptr_t>(s);
  buffer_.clear();
  return true;
}

bool LoopbackSocket::SendAll(const std::string& data) {
  if (!IsOpen()) return false;
  std::size_t sent = 0;
  while (sent < data.size()) {
    int chunk = static_cast<int>(data.size() - sent > 65536 ? 65536 : data.size() - sent);
    int n = ::send(static_cast<SOCKET>(handle_), data.data() + sent, chunk, 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool LoopbackSocket::Fill() {
  if (!IsOpen()) return false;
  char chunk[16384];
  int n = ::recv(static_cast<SOCKET>(handle_), chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void LoopbackSocket::Close() {
  if (handle_ != kClosed) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kClosed;
  buffer_.clear();
}

}  // namespace keysim::client
