#include "testrig/csp/CspLink.h"

#include <cstdlib>
#include <mutex>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace cspstandin {
namespace {

constexpr std::uint32_t kNoSmartCard = 0x8010000C;  // SCARD_E_NO_SMARTCARD
constexpr std::uint32_t kProviderFailure = 0x80090020;  // NTE_FAIL

keysim::client::ClientMutex linkMutex;
keysim::client::ControlClient* client = nullptr;
std::string clientBench;

void Drop() {
  if (!client) return;
  client->Disconnect();
  delete client;
  client = nullptr;
}

// Connected to the bench KEYSIM_BENCH names now: a test process may move
// to another bench between its tests.
bool Connected() {
  const std::string bench = keysim::client::BenchFromEnvironment();
  if (client && bench == clientBench) return true;
  Drop();
  std::uint16_t port = 0;
  if (!keysim::client::PortFromEnvironment(&port)) return false;
  auto* fresh = new keysim::client::ControlClient();
  if (!fresh->Connect(port, bench)) {
    delete fresh;
    return false;
  }
  client = fresh;
  clientBench = bench;
  return true;
}

std::uint32_t ErrorOf(const std::string& message) {
  // "csp-error XXXXXXXX reason"
  constexpr char kPrefix[] = "csp-error ";
  if (message.compare(0, sizeof kPrefix - 1, kPrefix) == 0)
    return static_cast<std::uint32_t>(std::strtoul(message.c_str() + sizeof kPrefix - 1, nullptr, 16));
  return kProviderFailure;
}

}  // namespace

std::uint32_t CspRequest(const std::string& op, const std::string& arguments, std::string* reply,
                         std::vector<std::string>* lines) {
  std::lock_guard<keysim::client::ClientMutex> lock(linkMutex);
  if (!Connected()) return kNoSmartCard;
  std::string line = "CSP " + op + " *";
  if (!arguments.empty()) line += " " + arguments;
  if (client->Command(line, reply, lines)) return 0;
  const std::string& message = client->LastMessage();
  // A lost daemon is a key that is gone; the next call connects again.
  if (message == "no connection to keysimd" || message == "connection lost") {
    Drop();
    return kNoSmartCard;
  }
  return ErrorOf(message);
}

void CloseLink() {
  std::lock_guard<keysim::client::ClientMutex> lock(linkMutex);
  Drop();
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
  return count ? keysim::wire::Hex(bytes, count) : std::string("-");
}

bool Unhex(const std::string& text, std::vector<unsigned char>* out) { return keysim::wire::Unhex(text, out); }

}  // namespace cspstandin
