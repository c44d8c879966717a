// What the environment tests share: SignBridge.dll loaded as the bank's
// assistant loads it, a simulated key on a keysimd bench of the test's own,
// the PC reset to its provisioned state, and the checks every flow ends
// with (no CSP handle left open, no PIN in the log).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientPc.h"
#include "tests/certsign/CspBench.h"
#include "tests/signbridge/SignBridgeLibrary.h"

namespace envcheck_test {

using client_pc::Bytes;

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Public for the cases' lambdas.
  // The test's bench emptied of its keys. SignBridge's simulated device
  // stays on the bench it first met, so a test keeps to one.
  void ResetBench();
  // A key of the profile, plugged on HID.
  void PlugKey(const std::string& profile = "personalised", const std::vector<std::string>& options = {});
  // A key pair with a certificate in a container of the key, with a serial
  // number of its own; validity times as "YYYYMMDDHHMMSSZ" (empty: from now
  // for a year).
  void AddCert(const std::string& container, const std::string& spec, const std::string& algorithm, int bits,
               const std::string& notBefore = "", const std::string& notAfter = "");
  Bytes CertOf(const std::string& container, const std::string& spec);

  unsigned Driver(int index);
  // A text index with a buffer of the capacity (-1: a null buffer); *text
  // is the buffer afterwards, eight '#' guard bytes included.
  unsigned DriverText(int index, int capacity, std::string* text, int* outLen);

  SignBridgeLibrary library_;
  CspBench bench_;
  std::string key_;
  std::string benchName_;
};

// "YYYYMMDDHHMMSSZ", offset from now by whole minutes.
std::string UtcFromNow(long long minutes);

// A TipBox that a call on this thread shows: its text and whether it shows
// the success mark. Closed with OK by a watcher thread, as are the
// system's message boxes (counted).
class DialogWatcher {
 public:
  explicit DialogWatcher(HMODULE module);
  ~DialogWatcher();
  std::string text;
  bool successIcon = false;
  int seen = 0;
  int systemBoxes = 0;

 private:
  static DWORD WINAPI Watch(void* self);
  HMODULE module_;
  DWORD threadId_;
  HANDLE stop_;
  HANDLE thread_;
};

}  // namespace envcheck_test
