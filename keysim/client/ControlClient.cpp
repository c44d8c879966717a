#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace keysim::client {
namespace {
constexpr std::size_t kMaxReplyLines = 100000;

std::string Field(const std::string& word) { return word == "-" ? std::string() : word; }
}  // namespace

std::uint16_t TraceLine::Status() const {
  if (raw || response.size() < 4) return 0;
  std::vector<std::uint8_t> bytes;
  if (!wire::Unhex(response.substr(response.size() - 4), &bytes)) return 0;
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool ControlClient::Connect(std::uint16_t port, const std::string& bench) {
  std::lock_guard<ClientMutex> lock(mutex_);
  return connection_.Open(port, "control", bench);
}

bool ControlClient::Command(const std::string& line, std::string* reply, std::vector<std::string>* lines) {
  std::lock_guard<ClientMutex> lock(mutex_);
  std::string answer;
  if (!connection_.IsOpen() || !connection_.Request(line, &answer)) {
    lastMessage_ = "no connection to keysimd";
    return false;
  }
  if (answer.rfind("OK", 0) != 0) {
    lastMessage_ = answer.rfind("ERR ", 0) == 0 ? answer.substr(4) : answer;
    return false;
  }
  std::string rest = answer.size() > 3 ? answer.substr(3) : std::string();
  if (reply) *reply = rest;
  if (lines) {
    // A counted reply: "OK <n>" and n lines.
    lines->clear();
    std::uint64_t count = 0;
    if (!wire::Number(rest, kMaxReplyLines, &count)) {
      lastMessage_ = "malformed reply: " + answer;
      return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string next;
      if (!connection_.ReadLine(&next)) {
        lastMessage_ = "connection lost";
        return false;
      }
      lines->push_back(next);
    }
  }
  lastMessage_.clear();
  return true;
}

bool ControlClient::AddKey(const std::string& profile, const std::string& transport,
                           const std::vector<std::string>& options, std::string* id) {
  std::string line = "ADD " + profile + " " + transport;
  for (const std::string& option : options) line += " " + option;
  std::string reply;
  if (!Command(line, &reply)) return false;
  if (id) *id = reply;
  return true;
}

bool ControlClient::RemoveKey(const std::string& id) { return Command("REMOVE " + id, nullptr); }
bool ControlClient::Unplug(const std::string& id) { return Command("UNPLUG " + id, nullptr); }
bool ControlClient::Replug(const std::string& id) { return Command("REPLUG " + id, nullptr); }
bool ControlClient::PressOk(const std::string& id) { return Command("PRESS " + id + " ok", nullptr); }
bool ControlClient::PressCancel(const std::string& id) { return Command("PRESS " + id + " c", nullptr); }

bool ControlClient::Advance(const std::string& id, std::int64_t milliseconds) {
  return Command("ADVANCE " + id + " " + std::to_string(milliseconds), nullptr);
}

bool ControlClient::Configure(const std::string& id, const std::string& name, const std::string& value) {
  return Command("CONFIG " + id + " " + name + " " + value, nullptr);
}

bool ControlClient::Fault(const std::string& id, const std::string& kind, std::uint32_t count, std::uint32_t value) {
  return Command("FAULT " + id + " " + kind + " " + std::to_string(count) + " " + std::to_string(value), nullptr);
}

bool ControlClient::InterfaceFault(const std::string& interfaceClass, const std::string& kind, std::uint32_t index,
                                   std::uint32_t value) {
  return Command("IFAULT " + interfaceClass + " " + kind + " " + std::to_string(index) + " " + std::to_string(value),
                 nullptr);
}

bool ControlClient::Trace(std::vector<TraceLine>* entries) {
  std::vector<std::string> lines;
  if (!Command("TRACE", nullptr, &lines)) return false;
  entries->clear();
  for (const std::string& line : lines) {
    std::vector<std::string> w = wire::Words(line);
    TraceLine entry;
    if (w.size() != 9 || !wire::Number(w[0], ~0ull, &entry.sequence)) {
      lastMessage_ = "malformed trace line: " + line;
      return false;
    }
    entry.keyId = w[1];
    entry.transport = w[2];
    entry.wrapped = w[3].rfind("sm", 0) == 0;
    entry.raw = w[3].find("raw") != std::string::npos;
    entry.command = Field(w[4]);
    entry.response = Field(w[5]);
    entry.wireCommand = Field(w[6]);
    entry.wireAnswer = Field(w[7]);
    entry.fault = Field(w[8]);
    entries->push_back(std::move(entry));
  }
  return true;
}

bool ControlClient::ClearTrace() { return Command("CLEARTRACE", nullptr); }

bool ControlClient::Keys(std::vector<KeyLine>* keys) {
  std::vector<std::string> lines;
  if (!Command("KEYS", nullptr, &lines)) return false;
  keys->clear();
  for (const std::string& line : lines) {
    std::vector<std::string> w = wire::Words(line);
    if (w.size() != 6) {
      lastMessage_ = "malformed key line: " + line;
      return false;
    }
    keys->push_back(KeyLine{w[0], w[1], w[2] == "1", w[3] == "1", Field(w[4]), w[5]});
  }
  return true;
}

bool ControlClient::Reset() { return Command("RESET", nullptr); }
bool ControlClient::Save() { return Command("SAVE", nullptr); }
bool ControlClient::Shutdown() { return Command("SHUTDOWN", nullptr); }

bool ControlClient::PutBlob(const std::string& id, const std::string& name, const std::vector<std::uint8_t>& data) {
  return Command("BLOB PUT " + id + " " + name + " " + wire::Hex(data.data(), data.size()), nullptr);
}

bool ControlClient::GetBlob(const std::string& id, const std::string& name, std::vector<std::uint8_t>* data) {
  std::string reply;
  if (!Command("BLOB GET " + id + " " + name, &reply)) return false;
  if (!wire::Unhex(reply, data)) {
    lastMessage_ = "malformed blob";
    return false;
  }
  return true;
}

bool ControlClient::DeleteBlob(const std::string& id, const std::string& name) {
  return Command("BLOB DEL " + id + " " + name, nullptr);
}

bool ControlClient::ListBlobs(const std::string& id, std::vector<std::string>* names) {
  return Command("BLOB LIST " + id, nullptr, names);
}

bool ControlClient::KeyTime(const std::string& id, KeyTimeLine* time) {
  std::string reply;
  if (!Command("TIMING " + id, &reply)) return false;
  std::vector<std::string> w = wire::Words(reply);
  const std::uint64_t kMax = ~0ull;
  if (w.size() != 5 || !wire::Number(w[1], kMax, &time->exchanges) || !wire::Number(w[2], kMax, &time->processingUs) ||
      !wire::Number(w[3], kMax, &time->transferUs) || !wire::Number(w[4], kMax, &time->reads)) {
    lastMessage_ = "malformed timing: " + reply;
    return false;
  }
  time->profile = w[0];
  return true;
}

bool ControlClient::ClearKeyTime(const std::string& id) { return Command("TIMING " + id + " CLEAR", nullptr); }

}  // namespace keysim::client
