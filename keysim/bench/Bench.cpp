/*
 * Keeps a bench of simulated keys behind one mutex. It adds keys from a profile and a transport,
 * unplugs and replugs them, presses their buttons, advances their card clocks, and injects per-key
 * and per-interface-class faults. Each key gets the id "k" plus a running number and a device path
 * built from an instance string tagged with the bench name. Methods named ...Locked expect the
 * caller to hold mutex_ already. changes_ counts additions, removals and configuration, and
 * ChangeCountLocked also folds in each card's dirty flag.
 */
#include "keysim/bench/Bench.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace keysim {
namespace {

// The most keys one bench holds; AddKey refuses any beyond it.
constexpr std::size_t kMaxKeys = 32;

// True for equal length and equal characters ignoring ASCII case.
bool SamePath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// FNV-1a: the bench name becomes part of every device path, so keys of
// different benches never share a path (nor the host's key-lock name).
std::uint32_t NameTag(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

Bench::Bench(std::string name, const Clock& clock) : name_(std::move(name)), clock_(clock) {}
Bench::~Bench() = default;

std::string Bench::NextInstance() {
  char instance[40];
  // Eight hex digits of the name tag, then the key number padded to four digits. Example: tag
  // 0x1a2b3c4d and number 3 give 7&1a2b3c4d&0&0003.
  std::snprintf(instance, sizeof instance, "7&%08x&0&%04u", NameTag(name_), nextKeyNumber_);
  return instance;
}

bool Bench::AddKey(std::string_view profileName, std::string_view transportName, const OptionList& options,
                   std::string* id, std::string* error) {
  Profile profile;
  TransportSettings transport;
  // The profile and transport names touch no bench state, so they are checked before the lock is
  // taken.
  if (!ProfileFromName(profileName, &profile)) {
    *error = "unknown profile: " + std::string(profileName);
    return false;
  }
  if (!TransportFromName(transportName, &transport.kind)) {
    *error = "unknown transport: " + std::string(transportName);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The count is checked with the lock held, so two concurrent adds cannot both pass at 31 keys.
  if (keys_.size() >= kMaxKeys) {
    *error = "too many keys";
    return false;
  }
  ProfileSettings settings;
  // The profile gets the key's number, the same one used in its id and its path.
  settings.index = nextKeyNumber_;
  OptionList rest;
  // Options that the add step does not take go to rest and are applied after the profile is
  // loaded.
  if (!TakeAddOptions(options, &settings, &transport, &rest, error)) return false;
  std::string keyId = "k" + std::to_string(nextKeyNumber_);
  auto key = std::make_unique<SimulatedKey>(keyId, clock_, transport, DevicePath(transport, NextInstance()));
  LoadProfile(profile, settings, &key->card);
  for (const auto& [name, value] : rest)
    if (!ApplyKeyOption(key.get(), name, value, error)) return false;
  // The card is powered up only after it is fully configured.
  key->card.PowerUp();
  ++nextKeyNumber_;
  ++changes_;
  keys_.push_back(std::move(key));
  *id = keyId;
  return true;
}

std::string Bench::AddKey(Profile profile, TransportKind transport, const OptionList& options) {
  std::string id;
  std::string error;
  // Convenience form that discards the error text; an empty id means failure.
  return AddKey(ProfileName(profile), TransportName(transport), options, &id, &error) ? id : std::string();
}

std::string Bench::Adopt(std::unique_ptr<SimulatedKey> key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id = key->Id();
  // Reads the decimal number after the id's first character, so adopting k7 makes the next added
  // key at least k8.
  unsigned number = static_cast<unsigned>(std::strtoul(id.c_str() + 1, nullptr, 10));
  nextKeyNumber_ = std::max(nextKeyNumber_, number + 1);
  keys_.push_back(std::move(key));
  return id;
}

SimulatedKey* Bench::FindKeyLocked(std::string_view id) {
  for (auto& key : keys_)
    if (key->Id() == id) return key.get();
  return nullptr;
}

// Only plugged keys match, so an unplugged key's path is not found even though the key stays on
// the bench.
SimulatedKey* Bench::FindPluggedByPathLocked(std::string_view path) {
  for (auto& key : keys_)
    if (key->plugged && SamePath(key->path, path)) return key.get();
  return nullptr;
}

bool Bench::RemoveKey(std::string_view id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(keys_.begin(), keys_.end(), [&](const auto& key) { return key->Id() == id; });
  if (it == keys_.end()) return false;
  // Erasing destroys the key, so a pointer from FindKeyLocked must not be used after the lock is
  // released.
  keys_.erase(it);
  ++changes_;
  return true;
}

bool Bench::Unplug(std::string_view id) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  // Unplugging a key that is already unplugged answers false and changes nothing; Replug below
  // does the same for a plugged key.
  if (key == nullptr || !key->plugged) return false;
  key->Unplug();
  return true;
}

bool Bench::Replug(std::string_view id) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  if (key == nullptr || key->plugged) return false;
  key->Replug();
  return true;
}

bool Bench::Press(std::string_view id, Button button) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  // A press needs the key to be plugged, and the card decides whether it accepts the button.
  return key != nullptr && key->plugged && key->card.Press(button);
}

bool Bench::AdvanceClock(std::string_view id, std::int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  // Negative steps are refused; the clock advances even while the key is unplugged.
  if (key == nullptr || milliseconds < 0) return false;
  key->card.AdvanceClock(milliseconds);
  return true;
}

bool Bench::Configure(std::string_view id, std::string_view name, std::string_view value, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  if (key == nullptr) {
    *error = "no key " + std::string(id);
    return false;
  }
  ++changes_;
  return ApplyKeyOption(key, name, value, error);
}

bool Bench::InjectFault(std::string_view id, std::string_view kind, std::uint32_t count, std::uint32_t value,
                        std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  if (key == nullptr) {
    *error = "no key " + std::string(id);
    return false;
  }
  KeyFaults& faults = key->faults;
  // Each kind sets its own counter to count and replaces any earlier value; only slow and
  // deny-open also use value.
  if (kind == "drop") faults.drop = count;
  else if (kind == "corrupt") faults.corrupt = count;
  else if (kind == "hostile") faults.hostile = count;
  else if (kind == "malformed") faults.malformedReads = count;
  else if (kind == "notconnected") faults.notConnected = count;
  else if (kind == "slow") {
    // Bounded: a slow answer never holds its caller beyond a minute.
    faults.slowAnswers = count;
    // Example: a value of 90000 gives 60000 ms.
    faults.slowMs = std::min<std::uint32_t>(value, 60000);
  } else if (kind == "deny-open") {
    faults.deniedOpens = count;
    // A value of 0 selects access denied as the open error.
    faults.openError = value == 0 ? device::kErrorAccessDenied : value;
  } else if (kind == "clear") {
    // clear resets every per-key fault at once.
    faults = KeyFaults{};
  } else {
    *error = "unknown fault: " + std::string(kind);
    return false;
  }
  return true;
}

bool Bench::InjectInterfaceFault(device::InterfaceClass interfaceClass, std::string_view kind, std::uint32_t index,
                                 std::uint32_t value, std::string* error) {
  // The enum value indexes interfaceFaults_; a class out of range is refused before the lock is
  // taken.
  std::size_t slot = static_cast<std::size_t>(interfaceClass);
  if (slot >= interfaceFaults_.size()) {
    *error = "unknown interface class";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  InterfaceFaults& faults = interfaceFaults_[slot];
  if (kind == "set-fail") faults.setError = value == 0 ? device::kErrorGenFailure : value;
  else if (kind == "enum-fail") {
    // The index is capped at 1000, so it always fits in an int.
    faults.failIndex = static_cast<int>(std::min<std::uint32_t>(index, 1000));
    faults.failError = value == 0 ? device::kErrorGenFailure : value;
  } else if (kind == "destroy-fail") faults.destroyFails = true;
  else if (kind == "clear") faults = InterfaceFaults{};
  else {
    *error = "unknown interface fault: " + std::string(kind);
    return false;
  }
  return true;
}

// Copies one class's faults and the paths of its plugged keys, in bench order, into a value the
// caller can keep after the lock is released.
InterfaceSnapshot Bench::SnapshotLocked(device::InterfaceClass interfaceClass) const {
  InterfaceSnapshot snapshot;
  const InterfaceFaults& faults = interfaceFaults_[static_cast<std::size_t>(interfaceClass)];
  snapshot.setError = faults.setError;
  snapshot.failIndex = faults.failIndex;
  snapshot.failError = faults.failError;
  snapshot.destroyFails = faults.destroyFails;
  for (const auto& key : keys_)
    if (key->plugged && InterfaceClassOf(key->transport.kind) == interfaceClass) snapshot.paths.push_back(key->path);
  return snapshot;
}

std::vector<TraceEntry> Bench::Trace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_.Entries();
}

void Bench::ClearTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_.Clear();
}

std::vector<KeySummary> Bench::Keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KeySummary> out;
  for (const auto& key : keys_)
    out.push_back(KeySummary{key->Id(), key->path, key->transport.kind, key->plugged,
                             key->card.ConfirmationPending(), key->card.Identity().serialNumber});
  return out;
}

void Bench::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
  // Numbering returns to 1, so ids restart at k1; changes_ is raised instead of reset, so watchers
  // still see a change.
  interfaceFaults_ = {};
  trace_.Clear();
  nextKeyNumber_ = 1;
  ++changes_;
}

bool Bench::WithKey(std::string_view id, const std::function<void(SimulatedKey&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimulatedKey* key = FindKeyLocked(id);
  if (key == nullptr) return false;
  // fn runs while the bench mutex is held; std::mutex is not recursive, so fn calling a locking
  // Bench method would deadlock.
  fn(*key);
  // Counted as a change whatever fn did.
  ++changes_;
  return true;
}

void Bench::ForEachKey(const std::function<void(const SimulatedKey&)>& fn) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // fn also runs under the lock here.
  for (const auto& key : keys_) fn(*key);
}

std::uint64_t Bench::ChangeCountLocked() {
  for (auto& key : keys_)
    if (key->card.TakeDirty()) ++changes_;
  return changes_;
}

}  // namespace keysim
