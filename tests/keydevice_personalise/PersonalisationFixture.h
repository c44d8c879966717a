// Simulated keys in this process with a key session on them, for the
// initialisation scripts. A blank key (no application) cannot be opened as
// a session: it gets one made by hand over its open key.
#pragma once

#include <string>
#include <vector>

#include "PersonalisedState.h"
#include "keydevice/session/KeySession.h"
#include "tests/keydevice_session/SimulatedKeys.h"

namespace personalise_test {

class PersonalisationTest : public session_test::SimulatedKeys {
 protected:
  void TearDown() override;

  // Adds the key and opens the session; the trace starts afterwards.
  void Open(keysim::Profile profile, const keysim::OptionList& options = {},
            keysim::TransportKind transport = keysim::TransportKind::HidFeature);
  void Configure(const std::string& name, const std::string& value);
  personalised_state::CardState State();
  // The commands since Open, unwrapped.
  std::vector<std::string> PlainCommands() const;
  bool Sent(const std::string& prefix) const;
  std::string ChipSerialHex();

  std::string id;
  keydevice::KeySession* session = nullptr;
  bool handMade = false;
};

}  // namespace personalise_test
