/*
 * Builds the environment the key tests share: device paths unique per process and test, a
 * temporary directory for the diagnostic log, and an MSP over one scripted transport of type 2
 * with a key opened through it. SetUp creates the transport, which the MSP then owns, and opens
 * the key; TearDown clears the path's cache section and closes the key before msp.reset() destroys
 * the transport the key came from. Send and ActivateSecureMessaging drive that key directly.
 */
#include "tests/keydevice_apdu/KeyFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/platform/Platform.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/cache/SecretCache.h"

namespace apdu_test {

std::string UniqueDevicePath(const std::string& name) {
  // The serial is counted per process, so calls repeated with the same test name still differ: the
  // second call in process 1234 for "X" ends in "1234-2-X".
  static int serial = 0;
  return "\\\\?\\hid#vid_14d6&pid_3002#apdutest-" + std::to_string(getpid()) + "-" +
         std::to_string(++serial) + "-" + name;
}

CapturedLog::CapturedLog() {
  // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array and not a string
  // literal.
  char pattern[] = "/tmp/apdulog-XXXXXX";
  directory_ = mkdtemp(pattern);
  platform::SetLogDirectoryForTests(directory_.c_str());
}

CapturedLog::~CapturedLog() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(directory_, ignored);
  platform::SetLogDirectoryForTests("/nonexistent-zklogfile");
}

std::string CapturedLog::ApduLog() const {
  // When nothing has been logged yet the file does not open, nothing is read, and the result is
  // empty.
  std::ifstream file(directory_ + "/TSPLogFile.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void ScriptedKeyTest::SetUp() {
  devicePath = UniqueDevicePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Type 2 is what the "02" suffix in OpenKey below selects; the transport offers only this test's
  // path.
  hid = new ScriptedTransport(2, {devicePath});
  transport::TTSP* transports[] = {hid};
  msp = std::make_unique<keydevice::MSP>(transports, 1);
  key = msp->OpenKey((devicePath + "02").c_str());
  // ASSERT here stops the test before its body runs with a null key.
  ASSERT_NE(key, nullptr);
}

void ScriptedKeyTest::TearDown() {
  keydevice::CacheClear(devicePath.c_str(), 0);
  keydevice::MSP::CloseKey(key);
  msp.reset();
}

std::int32_t ScriptedKeyTest::Send(const std::string& command, std::string* reply,
                                   std::uint32_t* sw) {
  char buffer[keydevice::kReplyTextCapacity];
  // The "untouched" text and 0xDEAD let a test tell whether XSendAPDU wrote the reply and the
  // status.
  std::strcpy(buffer, "untouched");
  std::uint32_t status = 0xDEAD;
  const std::int32_t result = keydevice::MSP::XSendAPDU(key, command.c_str(), buffer, &status);
  if (reply) *reply = buffer;
  if (sw) *sw = status;
  return result;
}

void ScriptedKeyTest::ActivateSecureMessaging(const Bytes& sessionKey) {
  std::string text = ToHex(sessionKey);
  // The key is cached as hex text, the same form NegotiateSmTest reads back, and CacheWrite must
  // report 1.
  ASSERT_EQ(keydevice::CacheWrite(devicePath.c_str(),
                                  reinterpret_cast<unsigned char*>(text.data()), text.size(), 0),
            1);
  // Sets the state directly, without negotiating, so later sends go out wrapped under the cached
  // key.
  key->smState = keydevice::SM_ACTIVE;
}

}  // namespace apdu_test
