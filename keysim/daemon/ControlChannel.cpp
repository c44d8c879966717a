#include "keysim/bench/StateFile.h"
#include "keysim/client/WireFormat.h"
#include "keysim/csp/CspRequests.h"
#include "keysim/daemon/Channels.h"

namespace keysim::daemon {
namespace {

constexpr std::size_t kMaxBlobsPerKey = 64;

std::string Err(const std::string& message) { return "ERR " + message; }

bool U32(const std::string& word, std::uint32_t* value) {
  std::uint64_t n = 0;
  if (!wire::Number(word, 0xFFFFFFFFu, &n)) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

bool InterfaceClassFromName(const std::string& name, device::InterfaceClass* interfaceClass) {
  if (name == "hid") *interfaceClass = device::InterfaceClass::Hid;
  else if (name == "disk") *interfaceClass = device::InterfaceClass::Disk;
  else if (name == "cdrom") *interfaceClass = device::InterfaceClass::CdRom;
  else return false;
  return true;
}

std::string Counted(std::vector<std::string> lines, std::vector<std::string>* extra) {
  std::string reply = "OK " + std::to_string(lines.size());
  *extra = std::move(lines);
  return reply;
}

}  // namespace

std::string ControlChannel::Handle(const std::vector<std::string>& w, std::vector<std::string>* extra) {
  if (w.empty()) return Err("empty request");
  const std::string& verb = w[0];
  std::string error;
  if (verb == "PING" && w.size() == 1) return "OK";
  if (verb == "ADD" && w.size() >= 3) {
    OptionList options;
    std::string id;
    if (!ParseOptions(std::vector<std::string>(w.begin() + 3, w.end()), &options, &error) ||
        !bench_.AddKey(w[1], w[2], options, &id, &error))
      return Err(error);
    return "OK " + id;
  }
  if (verb == "REMOVE" && w.size() == 2) return bench_.RemoveKey(w[1]) ? "OK" : Err("no key " + w[1]);
  if (verb == "UNPLUG" && w.size() == 2) return bench_.Unplug(w[1]) ? "OK" : Err("no plugged key " + w[1]);
  if (verb == "REPLUG" && w.size() == 2) return bench_.Replug(w[1]) ? "OK" : Err("no unplugged key " + w[1]);
  if (verb == "PRESS" && w.size() == 3) {
    Button button;
    if (w[2] == "ok" || w[2] == "OK") button = Button::Ok;
    else if (w[2] == "c" || w[2] == "C") button = Button::Cancel;
    else return Err("button is ok or c");
    return bench_.Press(w[1], button) ? "OK" : Err("nothing waits for a button on " + w[1]);
  }
  if (verb == "ADVANCE" && w.size() == 3) {
    std::uint32_t ms = 0;
    if (!U32(w[2], &ms)) return Err("bad milliseconds");
    return bench_.AdvanceClock(w[1], ms) ? "OK" : Err("no key " + w[1]);
  }
  if (verb == "CONFIG" && w.size() == 4) return bench_.Configure(w[1], w[2], w[3], &error) ? "OK" : Err(error);
  if (verb == "FAULT" && w.size() >= 3 && w.size() <= 5) {
    std::uint32_t count = 1, value = 0;
    if ((w.size() > 3 && !U32(w[3], &count)) || (w.size() > 4 && !U32(w[4], &value))) return Err("bad number");
    return bench_.InjectFault(w[1], w[2], count, value, &error) ? "OK" : Err(error);
  }
  if (verb == "IFAULT" && w.size() >= 3 && w.size() <= 5) {
    device::InterfaceClass interfaceClass;
    std::uint32_t index = 0, value = 0;
    if (!InterfaceClassFromName(w[1], &interfaceClass)) return Err("class is hid, disk or cdrom");
    if ((w.size() > 3 && !U32(w[3], &index)) || (w.size() > 4 && !U32(w[4], &value))) return Err("bad number");
    return bench_.InjectInterfaceFault(interfaceClass, w[2], index, value, &error) ? "OK" : Err(error);
  }
  if (verb == "TRACE" && w.size() == 1) {
    std::vector<std::string> lines;
    for (const TraceEntry& entry : bench_.Trace()) lines.push_back(FormatTraceEntry(entry));
    return Counted(std::move(lines), extra);
  }
  if (verb == "STATE" && w.size() == 2) {
    std::vector<std::string> lines;
    if (!bench_.WithKey(w[1], [&lines](SimulatedKey& key) { lines = CardStateLines(key.card); }))
      return Err("no key " + w[1]);
    return Counted(std::move(lines), extra);
  }
  if (verb == "CLEARTRACE" && w.size() == 1) {
    bench_.ClearTrace();
    return "OK";
  }
  if (verb == "KEYS" && w.size() == 1) {
    std::vector<std::string> lines;
    for (const KeySummary& key : bench_.Keys())
      lines.push_back(key.id + " " + TransportName(key.transport) + " " + (key.plugged ? "1" : "0") + " " +
                      (key.confirmationPending ? "1" : "0") + " " +
                      (key.serialNumber.empty() ? std::string("-") : key.serialNumber) + " " + key.path);
    return Counted(std::move(lines), extra);
  }
  if (verb == "RESET" && w.size() == 1) {
    bench_.Reset();
    return "OK";
  }
  if (verb == "SAVE" && w.size() == 1) return save_(&error) ? "OK" : Err(error);
  if (verb == "SHUTDOWN" && w.size() == 1) {
    shutdown_();
    return "OK";
  }
  if (verb == "BLOB" && w.size() >= 3) return Blob(w, extra);
  if (verb == "TIMING" && (w.size() == 2 || (w.size() == 3 && (w[2] == "CLEAR" || w[2] == "clear")))) return Timing(w);
  if (verb == "CSP") return csp::HandleCspRequest(bench_, w, extra);
  return Err("unknown request: " + verb);
}

// BLOB PUT id name hex | GET id name | DEL id name | LIST id
std::string ControlChannel::Blob(const std::vector<std::string>& w, std::vector<std::string>* extra) {
  const std::string& op = w[1];
  const std::string& id = w[2];
  std::string reply = Err("no key " + id);
  if (op == "LIST" && w.size() == 3) {
    std::vector<std::string> names;
    if (!bench_.WithKey(id, [&](SimulatedKey& key) {
          for (const auto& [name, data] : key.blobs) names.push_back(name);
        }))
      return reply;
    return Counted(std::move(names), extra);
  }
  if (w.size() < 4 || !wire::ValidBenchName(w[3])) return Err("blob names are 1 to 64 of A-Z a-z 0-9 . _ -");
  const std::string& name = w[3];
  if (op == "PUT" && w.size() == 5) {
    std::vector<std::uint8_t> data;
    if (!wire::Unhex(w[4], &data) || data.size() > wire::kMaxTransferLength) return Err("bad blob data");
    bench_.WithKey(id, [&](SimulatedKey& key) {
      if (key.blobs.size() >= kMaxBlobsPerKey && key.blobs.count(name) == 0) {
        reply = Err("too many blobs");
        return;
      }
      key.blobs[name] = std::move(data);
      reply = "OK";
    });
    return reply;
  }
  if (op == "GET" && w.size() == 4) {
    bench_.WithKey(id, [&](SimulatedKey& key) {
      auto it = key.blobs.find(name);
      reply = it == key.blobs.end() ? Err("no blob " + name) : "OK " + wire::Hex(it->second.data(), it->second.size());
    });
    return reply;
  }
  if (op == "DEL" && w.size() == 4) {
    bench_.WithKey(id, [&](SimulatedKey& key) { reply = key.blobs.erase(name) ? "OK" : Err("no blob " + name); });
    return reply;
  }
  return Err("BLOB PUT|GET|DEL|LIST");
}

// TIMING id: "OK profile exchanges processing-us transfer-us reads", the
// key's own time since the last TIMING id CLEAR.
std::string ControlChannel::Timing(const std::vector<std::string>& w) {
  std::string reply = Err("no key " + w[1]);
  bench_.WithKey(w[1], [&](SimulatedKey& key) {
    if (w.size() == 3) {
      key.timing.ClearTotals();
      reply = "OK";
      return;
    }
    const TimingTotals& t = key.timing.Totals();
    reply = std::string("OK ") + TimingProfileName(key.timing.profile) + " " + std::to_string(t.exchanges) + " " +
            std::to_string(t.processingUs) + " " + std::to_string(t.transferUs) + " " + std::to_string(t.reads);
  });
  return reply;
}

}  // namespace keysim::daemon
