// One simulated key as plugged into the PC: its chip, how it presents
// itself, the exchange in flight and the faults waiting to be injected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "keydevice/device/DeviceApi.h"
#include "keysim/bench/ExchangeTrace.h"
#include "keysim/card/Card.h"
#include "keysim/csp/CspStore.h"
#include "keysim/timing/KeyTiming.h"
#include "keysim/transport/KeyTransport.h"

namespace keysim {

// Counters: each one applies to that many of the next occasions.
struct KeyFaults {
  std::uint32_t drop = 0;            // command frames lost before the chip
  std::uint32_t corrupt = 0;         // answers with their last byte inverted
  std::uint32_t hostile = 0;         // answers whose length field claims 0xFFFF bytes
  std::uint32_t malformedReads = 0;  // mass-storage reads one byte short
  std::uint32_t notConnected = 0;    // transport calls failing with ERROR_DEVICE_NOT_CONNECTED
  std::uint32_t slowAnswers = 0;     // answers held back by slowMs before the read returns
  std::uint32_t slowMs = 0;
  std::uint32_t deniedOpens = 0;     // opens refused with openError
  std::uint32_t openError = device::kErrorAccessDenied;
};

class SimulatedKey {
 public:
  SimulatedKey(std::string id, const Clock& clock, TransportSettings transport, std::string path)
      : id_(std::move(id)), clock_(clock), card(clock), transport(std::move(transport)), path(std::move(path)) {}

  const std::string& Id() const { return id_; }
  std::int64_t NowUs() const { return clock_.NowUs(); }

  // A command from the host: the chip answers unless a fault drops it; the
  // response frame then waits for the read side.
  void Deliver(const Bytes& command, ExchangeTrace* trace);
  // Unplugging loses the exchange in flight; plugging in powers the chip up.
  void Unplug();
  void Replug();

 private:
  std::string id_;
  const Clock& clock_;

 public:
  Card card;
  TransportSettings transport;
  std::string path;
  bool plugged = true;
  std::uint32_t generation = 1;  // handles of an earlier plug-in stay dead
  KeyFaults faults;
  // Named byte strings kept with the key: the simulated CSP's containers.
  std::map<std::string, Bytes> blobs;
  // The simulated CSP's containers, prompt policy and injected failures.
  csp::CspStore csp;

  std::optional<Bytes> answerFrame;
  std::uint32_t notReadyLeft = 0;
  std::uint32_t pendingDelayMs = 0;
  KeyTiming timing;
};

}  // namespace keysim
