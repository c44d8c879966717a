#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace keysim::client {
namespace {
// Longer than the slowest answer the daemon may hold back (one minute).
constexpr int kReplyTimeoutSeconds = 120;
}  // namespace

bool PortFromEnvironment(std::uint16_t* port) {
  std::uint64_t value = 0;
  if (const char* text = std::getenv("KEYSIM_PORT")) {
    if (wire::Number(text, 65535, &value) && value != 0) {
      *port = static_cast<std::uint16_t>(value);
      return true;
    }
    return false;
  }
  const char* file = std::getenv("KEYSIM_PORT_FILE");
  if (file == nullptr) return false;
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || !wire::Number(text, 65535, &value) || value == 0) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

std::string BenchFromEnvironment() {
  const char* bench = std::getenv("KEYSIM_BENCH");
  return bench != nullptr && wire::ValidBenchName(bench) ? bench : "default";
}

bool Connection::Open(std::uint16_t port, const std::string& channel, const std::string& bench) {
  if (!wire::ValidBenchName(bench) || !socket_.Connect(port, kReplyTimeoutSeconds)) return false;
  std::string reply;
  if (!Request("KEYSIM " + std::to_string(wire::kProtocolVersion) + " " + channel + " " + bench, &reply) ||
      reply.rfind("OK", 0) != 0) {
    Close();
    return false;
  }
  return true;
}

void Connection::Close() { socket_.Close(); }

bool Connection::Request(const std::string& line, std::string* reply) {
  if (!socket_.SendAll(line + "\n") || !socket_.ReadLine(reply, wire::kMaxLineLength)) {
    socket_.Close();
    return false;
  }
  return true;
}

bool Connection::ReadLine(std::string* line) {
  if (!socket_.ReadLine(line, wire::kMaxLineLength)) {
    socket_.Close();
    return false;
  }
  return true;
}

}  // namespace keysim::client
