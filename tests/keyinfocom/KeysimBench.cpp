#include "tests/keyinfocom/KeysimBench.h"

#include <windows.h>

#include <cstdlib>

bool KeysimBench::Open(const std::string& name) {
  std::uint16_t port = 0;
  if (!keysim::client::PortFromEnvironment(&port) || !control_.Connect(port, name) || !control_.Reset())
    return false;
  // Inherited by the page scripts; their transports need not wait.
  return SetEnvironmentVariableA("KEYSIM_BENCH", name.c_str()) &&
         SetEnvironmentVariableA("KEYSIM_SLEEP_SCALE", "0");
}

std::string KeysimBench::Add(const std::string& profile, const std::string& transport,
                             const std::vector<std::string>& options) {
  std::string id;
  return control_.AddKey(profile, transport, options, &id) ? id : std::string();
}

std::vector<keysim::client::KeyLine> KeysimBench::Keys() {
  std::vector<keysim::client::KeyLine> keys;
  control_.Keys(&keys);
  return keys;
}

std::vector<keysim::client::TraceLine> KeysimBench::Trace() {
  std::vector<keysim::client::TraceLine> trace;
  control_.Trace(&trace);
  return trace;
}

// Item 0 is a run of tag, length, value; GET KEY DATA of item 0 is
// "80320000" with its Le.
std::string ChipSerialInTrace(const std::vector<keysim::client::TraceLine>& trace, const std::string& keyId) {
  for (const auto& line : trace) {
    if (line.keyId != keyId || line.command.rfind("80320000", 0) != 0 || line.Status() != 0x9000) continue;
    const std::string data = line.response.substr(0, line.response.size() - 4);
    std::size_t at = 0;
    while (at + 4 <= data.size()) {
      const std::string tag = data.substr(at, 2);
      const std::size_t length = std::strtoul(data.substr(at + 2, 2).c_str(), nullptr, 16);
      if (at + 4 + 2 * length > data.size()) break;
      if (tag == "03") return data.substr(at + 4, 2 * length);
      at += 4 + 2 * length;
    }
  }
  return std::string();
}
