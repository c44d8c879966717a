// An MSP over scripted transports, one open key, and the APDU log captured
// in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keydevice/apdu/KeyHandle.h"
#include "keydevice/apdu/MSP.h"
#include "tests/keydevice_apdu/ScriptedTransport.h"

namespace apdu_test {

// A device path unique to this process and name, so that secret-cache
// sections of different tests and runs never meet.
std::string UniqueDevicePath(const std::string& name);

// Points the diagnostic log at a fresh directory for the test's life.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  // The APDU and transport log (TSPLogFile.txt) so far.
  std::string ApduLog() const;

 private:
  std::string directory_;
};

class ScriptedKeyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends and returns the reply text (or "untouched" when the buffer was
  // left as it was).
  std::int32_t Send(const std::string& command, std::string* reply = nullptr,
                    std::uint32_t* sw = nullptr);
  // Stores a session key in the key's cache and activates secure messaging.
  void ActivateSecureMessaging(const Bytes& sessionKey);

  ScriptedTransport* hid = nullptr;  // owned by msp
  std::unique_ptr<keydevice::MSP> msp;
  keydevice::KeyHandle* key = nullptr;
  std::string devicePath;
};

}  // namespace apdu_test
