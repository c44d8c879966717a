// The simulated key and its CSP containers, as a Wine test sets them up
// through keysimd's control channel, and the stand-in CSP's handle count.
#pragma once

#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"

// "certsign_" and the running test's name.
std::string TestBenchName();

class CspBench {
 public:
  // Empties the bench of this name and names it in KEYSIM_BENCH.
  bool Open(const std::string& name);
  // Open on the bench of the running test (TestBenchName): tests run in
  // parallel processes.
  bool OpenForTest() { return Open(TestBenchName()); }
  // A key of the profile on HID, with keysimd's key options
  // ("tries=0"); its id or empty.
  std::string AddKey(const std::string& profile = "personalised", const std::vector<std::string>& options = {});
  // "CSP <words>" on the key; the reply after OK, or "ERR <reason>".
  std::string Csp(const std::string& words, std::vector<std::string>* lines = nullptr);
  std::vector<unsigned char> Certificate(const std::string& keyId, const std::string& container, const std::string& spec);
  int TriesLeft(const std::string& keyId);

 private:
  keysim::client::ControlClient control_;
};

// Contexts, keys and hashes the stand-in CSP holds in this process; the DLL
// is pinned on first use so that its count outlives CryptoAPI's unloading.
// -1 when the stand-in cannot be loaded.
long OpenCspHandles();

std::vector<unsigned char> Base64Bytes(const char* text, unsigned length);
