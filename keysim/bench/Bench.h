// The simulated PC's USB ports: the keys plugged in (several at once, in
// plugging order), scenario control (buttons, unplugging, faults), the
// interfaces each device class lists and the exchange trace. Thread-safe:
// one lock guards the whole bench.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "keydevice/device/DeviceApi.h"
#include "keysim/bench/ExchangeTrace.h"
#include "keysim/bench/KeyOptions.h"
#include "keysim/bench/SimulatedKey.h"
#include "keysim/card/Clock.h"
#include "keysim/client/InterfaceSets.h"

namespace keysim {

struct KeySummary {
  std::string id;
  std::string path;
  TransportKind transport = TransportKind::HidFeature;
  bool plugged = false;
  bool confirmationPending = false;
  std::string serialNumber;
};

class Bench {
 public:
  explicit Bench(std::string name = "default", const Clock& clock = SteadyClock::Instance());
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  const std::string& Name() const { return name_; }

  // Plugs in a new key; its id ("k1", "k2", ...) goes to *id.
  bool AddKey(std::string_view profile, std::string_view transport, const OptionList& options, std::string* id,
              std::string* error);
  // Typed form for in-process tests; returns the id, or empty on error.
  std::string AddKey(Profile profile, TransportKind transport, const OptionList& options = {});

  bool RemoveKey(std::string_view id);
  bool Unplug(std::string_view id);
  bool Replug(std::string_view id);
  bool Press(std::string_view id, Button button);
  bool AdvanceClock(std::string_view id, std::int64_t milliseconds);
  bool Configure(std::string_view id, std::string_view name, std::string_view value, std::string* error);

  // Key faults: drop, corrupt, hostile, malformed, notconnected, slow (value:
  // milliseconds), deny-open (value: the error). Interface faults on an
  // interface class: set-fail (value: the error), enum-fail (count: the
  // index, value: the error), destroy-fail; "clear" removes them.
  bool InjectFault(std::string_view id, std::string_view kind, std::uint32_t count, std::uint32_t value,
                   std::string* error);
  bool InjectInterfaceFault(device::InterfaceClass interfaceClass, std::string_view kind, std::uint32_t index,
                            std::uint32_t value, std::string* error);

  std::vector<TraceEntry> Trace() const;
  void ClearTrace();
  std::vector<KeySummary> Keys() const;
  // Every key removed, faults and trace cleared.
  void Reset();

  // Runs fn on the key under the bench lock (inspection and set-up by
  // tests and the state file); false when there is no such key.
  bool WithKey(std::string_view id, const std::function<void(SimulatedKey&)>& fn);
  // Adds a fully built key (the state file); returns its id.
  std::string Adopt(std::unique_ptr<SimulatedKey> key);
  void ForEachKey(const std::function<void(const SimulatedKey&)>& fn) const;
  const Clock& ClockSource() const { return clock_; }
  std::string NextInstance();

  // For the device ports, with the lock held.
  std::mutex& Mutex() const { return mutex_; }
  SimulatedKey* FindKeyLocked(std::string_view id);
  SimulatedKey* FindPluggedByPathLocked(std::string_view path);
  InterfaceSnapshot SnapshotLocked(device::InterfaceClass interfaceClass) const;
  ExchangeTrace* TraceLocked() { return &trace_; }
  // Bumped by every change of persistent key state, for the state file.
  std::uint64_t ChangeCountLocked();

 private:
  struct InterfaceFaults {
    std::uint32_t setError = 0;
    int failIndex = -1;
    std::uint32_t failError = 0;
    bool destroyFails = false;
  };

  std::string name_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<SimulatedKey>> keys_;
  std::array<InterfaceFaults, 3> interfaceFaults_{};
  ExchangeTrace trace_;
  unsigned nextKeyNumber_ = 1;
  std::uint64_t changes_ = 0;
};

}  // namespace keysim
