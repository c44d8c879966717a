// A hostile key: answers of random length and content, answers that look
// almost right (status words asking for more, wrapped bodies with random
// inner data), and the simulator's transport faults. Thousands of
// exchanges through every layer; nothing may crash (the sanitizers watch),
// and every call returns one of its documented results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"
#include "tests/keydevice_apdu/KeyFixture.h"
#include "tests/keydevice_apdu/SmOracle.h"
#include "tests/keydevice_session/SimulatedKeys.h"

namespace session_test {
namespace {

using apdu_test::Bytes;
using apdu_test::ScriptedAnswer;

// What a key layer operation may return: success, a status word, or one of
// the layer's codes.
bool IsDocumentedResult(std::uint32_t result) {
  // Status words fit in 16 bits, so any result above 0xFFFF must be one of the five layer codes
  // listed here.
  return result <= 0xFFFF || result == keydevice::kInvalidArgument ||
         result == keydevice::kExchangeFailed || result == keydevice::kKeyLockTimeout ||
         result == keydevice::kKeyNotOpened || result == keydevice::kWriteBeyondEnd;
}

class HostileAnswers {
 public:
  // A fixed seed gives every run the same sequence of answers, so a failure can be repeated.
  explicit HostileAnswers(unsigned seed) : random_(seed) {}

  // Picks one of eight kinds of answer with equal chance; only the correctly wrapped kind uses the
  // session key.
  ScriptedAnswer Next(const Bytes& sessionKey) {
    switch (Pick(8)) {
      case 0: return {true, {}};                        // the transport fails
      // Pick(3) gives 0 to 2 bytes, fewer than the two bytes of a status word.
      case 1: return {false, RandomBytes(Pick(3))};     // too short for a status word
      case 2: return {false, RandomBytes(Pick(600))};   // anything, even beyond the reply
      // Status words 61xx and 6Cxx ask for a GET RESPONSE or a resend with a new length, which
      // tests the layers' follow-up handling.
      case 3: return {false, WithStatus(RandomBytes(Pick(40)), 0x6100 | Pick(256))};
      case 4: return {false, WithStatus(RandomBytes(Pick(40)), 0x6C00 | Pick(256))};
      case 5: return {false, WithStatus(RandomBytes(Pick(300)), 0x9000)};
      case 6:  // a body of whole blocks that does not decrypt to sense
        // 1 + 8k bytes for k from 1 to 40; for example, k = 1 gives 9 bytes.
        return {false, RandomBytes(1 + 8 * (1 + Pick(40)))};
      default:  // correctly wrapped, with random inner data and status word
        // Pick(0x10000) covers every 16-bit status word.
        return {false, apdu_test::WrapResponseAsKey(
                           sessionKey, WithStatus(RandomBytes(Pick(200)), Pick(0x10000)))};
    }
  }

 private:
  // Returns a value from 0 to bound - 1 inclusive; bound must not be zero.
  unsigned Pick(unsigned bound) { return std::uniform_int_distribution<unsigned>(0, bound - 1)(random_); }
  Bytes RandomBytes(std::size_t count) {
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Pick(256));
    return bytes;
  }
  // Appends the status word high byte first: 0x6C1A adds 6C, then 1A.
  static Bytes WithStatus(Bytes data, unsigned sw) {
    data.push_back(static_cast<std::uint8_t>(sw >> 8));
    data.push_back(static_cast<std::uint8_t>(sw & 0xFF));
    return data;
  }
  std::mt19937 random_;
};

class HostileKeyTest : public apdu_test::ScriptedKeyTest {
 protected:
  void SetUp() override {
    apdu_test::ScriptedKeyTest::SetUp();
    // Every command sent over the fake HID transport gets the next hostile answer, whatever the
    // command is.
    hid->responder = [this](const Bytes&) { return answers.Next(sessionKey); };
    keydevice::InstallProcessMsp(msp.get());
    SetDefaultAllowedLabels();
  }
  void TearDown() override {
    // Disconnects before removing the process MSP that the connection uses.
    keydevice::DisconnectKey();
    keydevice::InstallProcessMsp(nullptr);
    allowedLabels[0] = '\0';
    apdu_test::ScriptedKeyTest::TearDown();
  }
  // Secure messaging as a negotiation would have left it.
  void Protect() { ActivateSecureMessaging(sessionKey); }

  void CheckExchange(const char* command) {
    // The sixteen sentinel bytes after the caller's capacity catch any overrun.
    char reply[keydevice::kReplyTextCapacity + 16];
    std::memset(reply, 'Z', sizeof reply);
    reply[keydevice::kReplyTextCapacity] = '\0';
    // An sw that cannot occur, so a success that never writes sw fails the check below.
    std::uint32_t sw = 0x12345678;
    const std::int32_t result = keydevice::MSP::XSendAPDU(key, command, reply, &sw);
    // -1 is the only failure value; any other result is a byte count of at most kMaxResponseBytes.
    ASSERT_TRUE(result == -1 || (result >= 0 && result <= static_cast<std::int32_t>(keydevice::kMaxResponseBytes)))
        << result;
    // In plain mode the reply holds two hex digits for each returned byte.
    if (result >= 0 && key->smState == keydevice::SM_PLAIN)
      EXPECT_EQ(std::strlen(reply), 2u * static_cast<std::size_t>(result));
    if (result >= 0) EXPECT_LE(sw, 0xFFFFu);
    // Nothing written past the caller's 1024 characters.
    for (std::size_t i = keydevice::kReplyTextCapacity + 1; i < sizeof reply; ++i)
      ASSERT_EQ(reply[i], 'Z');
  }

  void RunBuilders() {
    unsigned char output[256];
    std::uint32_t length = sizeof output;
    namespace card = keydevice::card;
    // Braced initialisers are evaluated left to right, so each comma expression resets length just
    // before the call that reads it; the previous call may have changed it.
    std::uint32_t results[] = {
        card::GetKeyData(key, card::KeyDataItem::Identity, output, &length),
        (length = sizeof output, card::SelectFileWithFci(key, 0xADF1, output, &length)),
        (length = 76, card::ReadBinary(key, 0, output, &length)),
        card::Verify(key, 1, 0, 8, "0011223344556677"),
        (length = 2, card::PinStatus(key, 0, output, &length)),
        (length = 12, card::GetFileInfo(key, 1, output, &length)),
        card::ChangePinPoll(key, 1, 0),
    };
    for (std::uint32_t result : results) ASSERT_TRUE(IsDocumentedResult(result)) << std::hex << result;
  }

  Bytes sessionKey = apdu_test::FromHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  HostileAnswers answers{20261212};
};

TEST_F(HostileKeyTest, PlainExchanges) {
  key->smState = keydevice::SM_PLAIN;
  // Alternates a READ BINARY asking for 255 bytes with an all-zero command.
  for (int i = 0; i < 2000; ++i) CheckExchange(i % 2 ? "00B00000FF" : "0000000000");
}

TEST_F(HostileKeyTest, ProtectedExchanges) {
  Protect();
  for (int i = 0; i < 2000; ++i) CheckExchange(i % 2 ? "00B00000FF" : "0000000000");
}

TEST_F(HostileKeyTest, NegotiationAndBuilders) {
  for (int i = 0; i < 300; ++i) {
    const std::int32_t state = keydevice::MSP::NegotiateSM(key);
    // Whatever the key answers, NegotiateSM must return a state from 0 to 2.
    ASSERT_TRUE(state >= 0 && state <= 2);
    RunBuilders();
    // Clears the cache for this device, so the next round does not reuse what this round stored.
    keydevice::CacheClear(devicePath.c_str(), 0);
  }
}

TEST_F(HostileKeyTest, ListingAndOpening) {
  keydevice::SetKeyLockTimeoutForTests(1000);
  for (int i = 0; i < 300; ++i) {
    // At most one key can be found.
    ASSERT_LE(keydevice::ConnectKey(), 1u);
    keydevice::DisconnectKey();
    keydevice::KeySession* opened = nullptr;
    const std::uint32_t result = keydevice::OpenKeySession((devicePath + "02").c_str(), &opened);
    ASSERT_TRUE(IsDocumentedResult(result)) << std::hex << result;
    // A zero result and a non-null session must always go together.
    ASSERT_EQ(result == 0, opened != nullptr);
    if (!opened) continue;
    // Every identity text must end in a NUL inside its buffer, however garbled the answers were.
    for (const char* text : {opened->identity.chipSerialHex, opened->identity.serialNumber,
                             opened->identity.chipDataHex, opened->identity.tokenLabel,
                             opened->identity.issuerLabel})
      ASSERT_LT(strnlen(text, keydevice::kIdentityTextSize), keydevice::kIdentityTextSize);
    keydevice::CloseKeySession(opened);
  }
}

TEST_F(HostileKeyTest, PinAndFileOperations) {
  keydevice::SetKeyLockTimeoutForTests(1000);
  // Builds a session by hand over the scripted key, as PersonalisationTest does for blank keys.
  keydevice::KeySession session;
  session.key = key;
  std::strcpy(session.deviceName, devicePath.c_str());
  const unsigned char pin[] = "123456";
  for (int i = 0; i < 300; ++i) {
    // On odd rounds secure messaging is switched on and 1 is passed as the second argument; the
    // round ends back in plain mode.
    if (i % 2) Protect();
    ASSERT_TRUE(IsDocumentedResult(keydevice::VerifyPin(&session, i % 2, 0, pin, 6)));
    ASSERT_TRUE(IsDocumentedResult(keydevice::ChangePin(&session, i % 2, 0, pin, 6, pin, 6)));
    unsigned char buffer[600];
    std::uint32_t length = sizeof buffer;
    ASSERT_TRUE(IsDocumentedResult(keydevice::ReadKeyFile(&session, 0x0002, 0, buffer, &length)));
    // The length returned must not exceed the buffer it was given.
    ASSERT_LE(length, sizeof buffer);
    length = 300;
    ASSERT_TRUE(IsDocumentedResult(keydevice::WriteKeyFile(&session, 0x0002, 0, buffer, &length)));
    ASSERT_LE(length, 300u);
    length = 2;
    ASSERT_TRUE(IsDocumentedResult(keydevice::GetPinInfo(&session, 0, buffer, &length)));
    ASSERT_TRUE(IsDocumentedResult(keydevice::ConfirmVerify(&session, 1, 0)));
    keydevice::CacheClear(devicePath.c_str(), 0);
    key->smState = keydevice::SM_PLAIN;
  }
  // More than 2000 commands over 300 rounds shows the operations reached the transport and were
  // not stopped early.
  EXPECT_GT(hid->sent.size(), 2000u);
}

// The simulator's own faults on a real key, through the transports.
class SimulatedFaultsTest : public SimulatedKeys {};

TEST_F(SimulatedFaultsTest, EveryFaultKindEndsInAnErrorCode) {
  const std::string id = AddKey(keysim::Profile::Personalised);
  keydevice::SetKeyLockTimeoutForTests(1000);
  const char* kinds[] = {"corrupt", "hostile", "drop", "notconnected"};
  for (int round = 0; round < 40; ++round) {
    std::string error;
    // Rotates through the four fault kinds, with the third argument cycling from 3 to 7.
    ASSERT_TRUE(bench.InjectFault(id, kinds[round % 4], 3 + round % 5, 0, &error)) << error;
    const std::uint32_t keys = keydevice::ConnectKey();
    ASSERT_LE(keys, 1u);
    // A fault can leave no current session; the round then only connects and disconnects.
    if (keydevice::KeySession* session = keydevice::CurrentKeySession()) {
      const unsigned char pin[] = "a1b2c3";
      ASSERT_TRUE(IsDocumentedResult(keydevice::VerifyPin(session, 1, 0, pin, 6)));
      unsigned char buffer[100];
      std::uint32_t length = sizeof buffer;
      ASSERT_TRUE(IsDocumentedResult(keydevice::ReadKeyFile(session, 0x0001, 0, buffer, &length)));
    }
    keydevice::DisconnectKey();
    // Clears the fault before the next round.
    ASSERT_TRUE(bench.InjectFault(id, "clear", 0, 0, &error)) << error;
  }
  int faulted = 0;
  for (const keysim::TraceEntry& entry : bench.Trace()) faulted += entry.fault.empty() ? 0 : 1;
  // More than 40 traced entries must carry a fault, so the injected faults really hit the
  // exchanges.
  EXPECT_GT(faulted, 40);
  // After the faults the key works as before.
  EXPECT_EQ(keydevice::ConnectKey(), 1u);
  // Exactly one open handle after reconnecting shows the faulted rounds left no handles behind.
  EXPECT_EQ(device.OpenHandleCount(), 1u);
}

}  // namespace
}  // namespace session_test
