// A bench of keysimd of the test's own (the daemon the ctest fixture
// started), emptied at the start, and named in KEYSIM_BENCH so that page
// scripts started from now on see exactly its keys.
#pragma once

#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"

class KeysimBench {
 public:
  // False when no daemon answers or the bench cannot be emptied.
  bool Open(const std::string& name);
  // The key's id, or empty when the daemon refused it.
  std::string Add(const std::string& profile, const std::string& transport,
                  const std::vector<std::string>& options = {});
  std::vector<keysim::client::KeyLine> Keys();
  std::vector<keysim::client::TraceLine> Trace();
  bool ClearTrace() { return control_.ClearTrace(); }
  const std::string& LastMessage() const { return control_.LastMessage(); }

 private:
  keysim::client::ControlClient control_;
};

// The chip serial (tag 03 of key-data item 0) as the key's own answer in the
// trace shows it, in hexadecimal; empty when no such answer was traced.
std::string ChipSerialInTrace(const std::vector<keysim::client::TraceLine>& trace, const std::string& keyId);
