/*
 * Implements the personalisation fixture's helpers on top of the simulated keys it inherits. Open
 * adds a key and opens a session on it. A blank key gets a session built by hand, and handMade
 * records this so TearDown frees it the matching way. State parses the simulator's state lines for
 * the key. PlainCommands and Sent search the traced commands with any "sm:" prefix removed.
 * Configure, State and ChipSerialHex use the id that Open stores, so Open must run first.
 */
#include "PersonalisationFixture.h"

#include <cstring>

#include "keysim/bench/StateFile.h"

namespace personalise_test {

void PersonalisationTest::Open(keysim::Profile profile, const keysim::OptionList& options,
                               keysim::TransportKind transport) {
  id = AddKey(profile, transport, options);
  if (profile == keysim::Profile::Blank) {
    session = new keydevice::KeySession;
    session->key = msp->OpenKey(NameOf(id).c_str());
    ASSERT_NE(session->key, nullptr);
    std::strncpy(session->deviceName, PathOf(id).c_str(), sizeof session->deviceName - 1);
    // Secure messaging is negotiated directly on the opened key, since this session does not come
    // from OpenKeySession.
    keydevice::MSP::NegotiateSM(session->key);
    handMade = true;
  } else {
    ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  }
  // The trace is cleared after opening, so Open's own commands never show up in PlainCommands or
  // Sent.
  bench.ClearTrace();
}

void PersonalisationTest::TearDown() {
  // Frees the session the way Open made it: closes the key and deletes the struct, or closes the
  // session.
  if (handMade) {
    keydevice::MSP::CloseKey(session->key);
    delete session;
  } else {
    keydevice::CloseKeySession(session);
  }
  session = nullptr;
  SimulatedKeys::TearDown();
}

void PersonalisationTest::Configure(const std::string& name, const std::string& value) {
  std::string error;
  ASSERT_TRUE(bench.Configure(id, name, value, &error)) << error;
}

personalised_state::CardState PersonalisationTest::State() {
  personalised_state::CardState state;
  std::string error;
  EXPECT_TRUE(
      personalised_state::ParseStateLines(keysim::CardStateLines(CardOf(id)), &state, &error))
      << error;
  return state;
}

std::vector<std::string> PersonalisationTest::PlainCommands() const {
  std::vector<std::string> plain;
  for (const std::string& command : Commands())
    plain.push_back(command.rfind("sm:", 0) == 0 ? command.substr(3) : command);
  return plain;
}

bool PersonalisationTest::Sent(const std::string& prefix) const {
  for (const std::string& command : PlainCommands())
    if (command.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string PersonalisationTest::ChipSerialHex() {
  // Keeps the first 16 hex digits, which is the first eight bytes of the chip serial, in the form
  // FullyPersonalised takes as tokenSerial.
  return keysim::ToHex(CardOf(id).Identity().chipSerial).substr(0, 16);
}

}  // namespace personalise_test
