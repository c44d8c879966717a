// Every exchange with every simulated key, for tests to assert on: which
// key, which transport, the command and answer on the wire and inside the
// secure-messaging layer, and the fault applied if any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "keysim/card/Bytes.h"
#include "keysim/transport/KeyTransport.h"

namespace keysim {

struct TraceEntry {
  std::uint64_t sequence = 0;
  std::string keyId;
  TransportKind transport = TransportKind::HidFeature;
  bool wrapped = false;  // the command arrived wrapped under the session key
  bool raw = false;      // raw command: the answer has no status word
  Bytes wireCommand;     // as carried in the command frame
  Bytes command;         // as the card processed it
  Bytes response;        // data and status word before wrapping
  Bytes wireAnswer;      // the response frame as sent, faults applied
  std::string fault;     // "dropped", "corrupted", "hostile" or empty

  // SW1 * 256 + SW2 of the unwrapped response; 0 for raw or dropped ones.
  std::uint16_t Status() const;
};

class ExchangeTrace {
 public:
  static constexpr std::size_t kCapacity = 4096;  // oldest entries go first

  void Add(TraceEntry entry);
  std::vector<TraceEntry> Entries() const { return {entries_.begin(), entries_.end()}; }
  void Clear() { entries_.clear(); }

 private:
  std::deque<TraceEntry> entries_;
  std::uint64_t nextSequence_ = 1;
};

// One line per entry: sequence key transport flags command response
// wire-command wire-answer fault ("-" for empty fields).
std::string FormatTraceEntry(const TraceEntry& entry);

}  // namespace keysim
