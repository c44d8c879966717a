#include "keysim/bench/ExchangeTrace.h"

namespace keysim {

std::uint16_t TraceEntry::Status() const {
  if (raw || response.size() < 2) return 0;
  return ReadU16(&response[response.size() - 2]);
}

void ExchangeTrace::Add(TraceEntry entry) {
  entry.sequence = nextSequence_++;
  if (entries_.size() == kCapacity) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

namespace {
std::string Field(const Bytes& bytes) { return bytes.empty() ? "-" : ToHex(bytes); }
}  // namespace

std::string FormatTraceEntry(const TraceEntry& entry) {
  std::string flags = entry.wrapped ? "sm" : "plain";
  if (entry.raw) flags += ",raw";
  return std::to_string(entry.sequence) + " " + entry.keyId + " " + TransportName(entry.transport) + " " + flags + " " +
         Field(entry.command) + " " + Field(entry.response) + " " + Field(entry.wireCommand) + " " +
         Field(entry.wireAnswer) + " " + (entry.fault.empty() ? "-" : entry.fault);
}

}  // namespace keysim
