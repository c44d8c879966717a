// Keys of the simulator plugged into this process: the product's MSP over
// the simulator's device table, installed as the process's MSP, with the
// accepted labels the deliverables set.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keydevice/apdu/MSP.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/InProcessDevice.h"

namespace session_test {

class SimulatedKeys : public ::testing::Test {
 protected:
  SimulatedKeys();
  void SetUp() override;
  void TearDown() override;

  std::string AddKey(keysim::Profile profile,
                     keysim::TransportKind transport = keysim::TransportKind::HidFeature,
                     const keysim::OptionList& options = {});
  std::string PathOf(const std::string& id) const;
  // The name MSP::EnumKey gives the key: its path and the transport type.
  std::string NameOf(const std::string& id) const;
  keysim::Card& CardOf(const std::string& id);

  // Commands the keys processed since the last ClearTrace, unwrapped, as
  // hex; wrapped ones are marked "sm:".
  std::vector<std::string> Commands() const;

  keysim::Bench bench;
  keysim::InProcessDevice device;
  std::unique_ptr<keydevice::MSP> msp;
};

}  // namespace session_test
