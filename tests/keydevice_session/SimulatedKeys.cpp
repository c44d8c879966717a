#include "tests/keydevice_session/SimulatedKeys.h"

#include <unistd.h>

#include "common/AllowedLabels.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"

namespace session_test {
namespace {

// A bench name per test: device paths, and with them the secret-cache
// sections and lock names, differ between tests and runs.
std::string BenchName() {
  static int serial = 0;
  return "session-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

}  // namespace

SimulatedKeys::SimulatedKeys() : bench(BenchName()), device(bench) {}

void SimulatedKeys::SetUp() {
  msp = std::make_unique<keydevice::MSP>(device.Api());
  keydevice::InstallProcessMsp(msp.get());
  SetDefaultAllowedLabels();
}

void SimulatedKeys::TearDown() {
  keydevice::DisconnectKey();
  for (const keysim::KeySummary& key : bench.Keys()) keydevice::CacheClear(key.path.c_str(), 0);
  keydevice::InstallProcessMsp(nullptr);
  msp.reset();
  keydevice::SetKeyLockTimeoutForTests(keydevice::kKeyLockTimeoutMs);
  allowedLabels[0] = '\0';
}

std::string SimulatedKeys::AddKey(keysim::Profile profile, keysim::TransportKind transport,
                                  const keysim::OptionList& options) {
  const std::string id = bench.AddKey(profile, transport, options);
  EXPECT_FALSE(id.empty());
  return id;
}

std::string SimulatedKeys::PathOf(const std::string& id) const {
  for (const keysim::KeySummary& key : bench.Keys())
    if (key.id == id) return key.path;
  return {};
}

std::string SimulatedKeys::NameOf(const std::string& id) const {
  for (const keysim::KeySummary& key : bench.Keys())
    if (key.id == id) return key.path + (keysim::IsHid(key.transport) ? "02" : "01");
  return {};
}

keysim::Card& SimulatedKeys::CardOf(const std::string& id) {
  keysim::Card* card = nullptr;
  bench.WithKey(id, [&card](keysim::SimulatedKey& key) { card = &key.card; });
  return *card;
}

std::vector<std::string> SimulatedKeys::Commands() const {
  std::vector<std::string> commands;
  for (const keysim::TraceEntry& entry : bench.Trace())
    commands.push_back((entry.wrapped ? "sm:" : "") + keysim::ToHex(entry.command));
  return commands;
}

}  // namespace session_test
