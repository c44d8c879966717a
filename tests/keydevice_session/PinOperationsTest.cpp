// PIN and file operations against simulated keys: the key says whether a
// PIN is right, in both PIN-block forms, plain and protected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/crypto/SystemKeys.h"
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/pin/PinCache.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/KeySession.h"
#include "keysim/card/KeyValues.h"
#include "tests/keydevice_session/SimulatedKeys.h"

namespace session_test {
namespace {

using keysim::Profile;
using keysim::TransportKind;

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The simulated key holds PIN verification values made with its own copy of
// the PIN block key; the two must agree for any PIN to be accepted.
TEST(PinBlockKey, HostAndSimulatedKeyShareIt) {
  char simulated[17];
  for (int i = 0; i < 8; ++i)
    std::snprintf(simulated + 2 * i, 3, "%02X", keysim::values::kPinBlockKey[i]);
  EXPECT_STREQ(keydevice::PinBlockKey, simulated);
}

class PinTest : public SimulatedKeys {
 protected:
  // Opens the key as the session under test; the trace starts after it.
  void Open(Profile profile, const keysim::OptionList& options = {}) {
    id = AddKey(profile, TransportKind::HidFeature, options);
    ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
    bench.ClearTrace();
  }
  void TearDown() override {
    keydevice::CloseKeySession(session);
    SimulatedKeys::TearDown();
  }
  std::uint32_t Verify(const std::string& pin, int protectedForm = 1, int reference = 0) {
    return keydevice::VerifyPin(session, protectedForm, reference, Bytes(pin), pin.size());
  }
  std::uint32_t Change(const std::string& oldPin, const std::string& newPin, int protectedForm = 1) {
    return keydevice::ChangePin(session, protectedForm, 0, Bytes(oldPin), oldPin.size(),
                                Bytes(newPin), newPin.size());
  }
  // Commands of the trace that start with the given header digits.
  std::vector<std::string> CommandsStartingWith(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& command : Commands()) {
      const std::string plain = command.rfind("sm:", 0) == 0 ? command.substr(3) : command;
      if (plain.rfind(head, 0) == 0) found.push_back(plain);
    }
    return found;
  }

  std::string id;
  keydevice::KeySession* session = nullptr;
};

struct FormCase {
  const char* name;
  Profile profile;
  int protectedForm;
};

class PinFormTest : public PinTest, public ::testing::WithParamInterface<FormCase> {};

// Keys with file 00EF compare the MAC, keys without it its ASCII form; the
// key's verdict shows the host chose the form the key holds.
TEST_P(PinFormTest, RightPinIsAcceptedAndWrongOneCounted) {
  Open(GetParam().profile);
  const int form = GetParam().protectedForm;
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin, form), 0u);
  EXPECT_EQ(Verify("wrong-pin", form), 0x63C5u);
  EXPECT_EQ(Verify("wrong-pin", form), 0x63C4u);
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin, form), 0u);
}

TEST_P(PinFormTest, ChangedPinIsTheOneTheKeyAcceptsAfterwards) {
  Open(GetParam().profile);
  const int form = GetParam().protectedForm;
  EXPECT_EQ(Change(keysim::values::kChangedUserPin, "864213", form), 0u);
  EXPECT_EQ(Verify("864213", form), 0u);
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin, form), 0x63C5u);
  EXPECT_EQ(Change("not-the-pin", "111111", form), 0x63C4u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PinFormTest,
    ::testing::Values(FormCase{"MacProtected", Profile::Personalised, 1},
                      FormCase{"MacPlain", Profile::Personalised, 0},
                      FormCase{"AsciiProtected", Profile::OlderChip, 1},
                      FormCase{"AsciiPlain", Profile::OlderChip, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(PinTest, ProtectedVerifyAsksForAChallengeThenVerifies) {
  Open(Profile::Personalised);
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin), 0u);
  const std::vector<std::string> commands = Commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "sm:00A400000200EF");
  EXPECT_EQ(commands[1], "sm:0084000008");
  EXPECT_EQ(commands[2].substr(0, 13), "sm:0420000008");
}

TEST_F(PinTest, SecondPinUsesReferenceOne) {
  Open(Profile::Personalised);
  EXPECT_EQ(Verify(keysim::values::kSecondPin, 1, 1), 0u);
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin, 1, 1), 0x63C5u);
}

TEST_F(PinTest, BlockedPinIsReported) {
  Open(Profile::LockedPin);
  const std::uint32_t result = Verify(keysim::values::kChangedUserPin);
  EXPECT_TRUE(result == 0x6983u || result == 0x63C0u) << std::hex << result;
}

TEST_F(PinTest, EmptyPinReachesTheKeyOnlyAsTheFormQuestion) {
  Open(Profile::Personalised);
  EXPECT_EQ(Verify(""), keydevice::kInvalidArgument);
  EXPECT_EQ(Commands(), std::vector<std::string>{"sm:00A400000200EF"});
}

TEST_F(PinTest, ArgumentsAreRefusedBeforeTheLockIsTaken) {
  Open(Profile::Personalised);
  // Another holder of the lock: a call that took it would time out.
  keydevice::SetKeyLockTimeoutForTests(50);
  std::promise<void> taken;
  std::promise<void> done;
  std::thread holder([&] {
    keydevice::KeyLockHandle held = keydevice::LockKey(session, 1000);
    taken.set_value();
    done.get_future().wait();
    keydevice::UnlockKey(held);
  });
  taken.get_future().wait();
  const std::string long129(129, '1');
  EXPECT_EQ(Verify(long129), keydevice::kInvalidArgument);
  EXPECT_EQ(Verify("123456", 2), keydevice::kInvalidArgument);
  EXPECT_EQ(Verify("123456", 1, 2), keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::VerifyPin(session, 1, 0, nullptr, 6), keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::VerifyPin(nullptr, 1, 0, Bytes("123456"), 6), keydevice::kInvalidArgument);
  EXPECT_EQ(Change(long129, "123456"), keydevice::kInvalidArgument);
  EXPECT_EQ(Verify("123456"), keydevice::kKeyLockTimeout);
  EXPECT_EQ(Change("123456", "654321"), keydevice::kKeyLockTimeout);
  done.set_value();
  holder.join();
  EXPECT_TRUE(Commands().empty());
}

// The initialisation script holds the lock while it changes a PIN.
TEST_F(PinTest, LockHeldByTheCallingThreadIsTakenAgain) {
  Open(Profile::Personalised);
  keydevice::KeyLockHandle held = keydevice::LockKey(session, 1000);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Change(keysim::values::kChangedUserPin, "246810"), 0u);
  EXPECT_EQ(Verify("246810"), 0u);
  keydevice::UnlockKey(held);
}

TEST_F(PinTest, SamePinPairGivesDifferentDataUnderEachChallenge) {
  Open(Profile::Personalised);
  Change("111111", "222222");
  Change("111111", "222222");
  const std::vector<std::string> changes = CommandsStartingWith("845E0100");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].substr(0, 10), "845E010010");
  EXPECT_EQ(changes[0].size(), 10u + 32u);
  EXPECT_NE(changes[0], changes[1]);
}

TEST_F(PinTest, ConfirmationOnTheKeyIsPolled) {
  Open(Profile::Personalised, {{"confirm-verify", "1"}});
  const std::uint32_t waiting = Verify(keysim::values::kChangedUserPin);
  ASSERT_EQ(waiting & 0xFF00u, 0x6C00u);
  EXPECT_EQ(keydevice::ConfirmVerify(session, 1, 0) & 0xFF00u, 0x6C00u);
  ASSERT_TRUE(bench.Press(id, keysim::Button::Ok));
  EXPECT_EQ(keydevice::ConfirmVerify(session, 1, 0), 0u);
}

TEST_F(PinTest, PinChangeConfirmationOnTheKeyIsPolled) {
  Open(Profile::Personalised, {{"confirm-change", "1"}});
  ASSERT_EQ(Change(keysim::values::kChangedUserPin, "135790") & 0xFF00u, 0x6C00u);
  ASSERT_TRUE(bench.Press(id, keysim::Button::Ok));
  EXPECT_EQ(keydevice::ConfirmChangePin(session, 1, 0), 0u);
  EXPECT_EQ(Verify("135790"), 0u);
}

TEST_F(PinTest, PinStatusHasTwoBytes) {
  Open(Profile::Personalised);
  unsigned char status[16];
  std::uint32_t length = sizeof status;
  EXPECT_EQ(keydevice::GetPinInfo(session, 0, status, &length), 0u);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(keydevice::GetPinInfo(nullptr, 0, status, &length), keydevice::kInvalidArgument);
}

class KeyFileTest : public PinTest {
 protected:
  static constexpr std::uint16_t kLargeFile = 0x0002;  // 1140 bytes, written after VERIFY
  // Le of READ BINARY or Lc of UPDATE BINARY, as the key received them.
  std::vector<unsigned> PieceLengths(const std::string& head) const {
    std::vector<unsigned> lengths;
    for (const std::string& command : CommandsStartingWith(head))
      lengths.push_back(std::stoul(command.substr(8, 2), nullptr, 16));
    return lengths;
  }
};

TEST_F(KeyFileTest, WholeFileFromAnOffsetWithoutBuffer) {
  Open(Profile::Personalised);
  std::uint32_t length = 0;
  EXPECT_EQ(keydevice::ReadKeyFile(session, kLargeFile, 100, nullptr, &length), 0u);
  EXPECT_EQ(length, 1040u);
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0, nullptr, &length), 0u);
  EXPECT_EQ(length, 76u);
}

TEST_F(KeyFileTest, WrittenPiecesReadBackInPieces) {
  Open(Profile::Personalised);
  ASSERT_EQ(Verify(keysim::values::kChangedUserPin), 0u);
  std::vector<unsigned char> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  bench.ClearTrace();
  std::uint32_t length = 300;
  EXPECT_EQ(keydevice::WriteKeyFile(session, kLargeFile, 10, data.data(), &length), 0u);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(PieceLengths("00D6"), (std::vector<unsigned>{128, 128, 44}));

  std::vector<unsigned char> back(500, 0xEE);
  length = 500;
  bench.ClearTrace();
  EXPECT_EQ(keydevice::ReadKeyFile(session, kLargeFile, 10, back.data(), &length), 0u);
  EXPECT_EQ(length, 500u);
  EXPECT_EQ(PieceLengths("00B0"), (std::vector<unsigned>{240, 240, 20}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

// A key that answers GET FILE INFO with 0x6Cxx and then more than twelve
// bytes: the size is still the second value, for reading and writing.
TEST_F(KeyFileTest, LongerFileInformationAfterWrongLe) {
  Open(Profile::Personalised);
  ASSERT_EQ(Verify(keysim::values::kChangedUserPin), 0u);
  keysim::Bytes info(40, 0x5A);
  info[2] = 0x00;
  info[3] = 76;  // file 0001's size
  for (int round = 0; round < 2; ++round) {
    CardOf(id).ScriptAnswer({{0x80, 0x34, 0x01, 0x00, 0x0C}, {{}, 0x6C28}});
    CardOf(id).ScriptAnswer({{0x80, 0x34, 0x01, 0x00, 0x28}, {info, 0x9000}});
  }
  std::uint32_t length = 0;
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0, nullptr, &length), 0u);
  EXPECT_EQ(length, 76u);
  const unsigned char data[3] = {'Q', 'J', 'B'};
  length = sizeof data;
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 73, data, &length), 0u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(CommandsStartingWith("803401"),
            (std::vector<std::string>{"803401000C", "8034010028", "803401000C", "8034010028"}));
}

// Status word 0x0000 from the key is a failure wherever a status word
// becomes the result.
TEST_F(KeyFileTest, StatusWordZeroIsNeverSuccess) {
  Open(Profile::Personalised);
  CardOf(id).ScriptAnswer({{0x04, 0x20}, {{}, 0x0000}});
  EXPECT_EQ(Verify(keysim::values::kChangedUserPin), keydevice::kExchangeFailed);
  ASSERT_EQ(Verify(keysim::values::kChangedUserPin), 0u);

  unsigned char buffer[16];
  std::uint32_t length = sizeof buffer;
  CardOf(id).ScriptAnswer({{0x00, 0xB0}, {{}, 0x0000}});
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0, buffer, &length), keydevice::kExchangeFailed);
  EXPECT_EQ(length, 0u);
  length = 0;
  CardOf(id).ScriptAnswer({{0x80, 0x34, 0x01}, {{}, 0x0000}});
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0, nullptr, &length), keydevice::kExchangeFailed);
  length = 2;
  CardOf(id).ScriptAnswer({{0x00, 0xD6}, {{}, 0x0000}});
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 5, buffer, &length), keydevice::kExchangeFailed);
  EXPECT_EQ(length, 0u);
  CardOf(id).ScriptAnswer({{0x04, 0x20, 0x01}, {{}, 0x0000}});
  EXPECT_EQ(keydevice::ConfirmVerify(session, 1, 0), keydevice::kExchangeFailed);
}

TEST_F(KeyFileTest, ReadStopsAtTheEndOfTheFile) {
  Open(Profile::Personalised);
  unsigned char buffer[200];
  std::uint32_t length = sizeof buffer;
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0, buffer, &length), 0u);
  EXPECT_EQ(length, 76u);
  EXPECT_EQ(buffer[4], 6u);  // the label length of "QJBANK"
  length = sizeof buffer;
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 76, buffer, &length), 0u);
  EXPECT_EQ(length, 0u);
}

TEST_F(KeyFileTest, BeyondTheEndIsRefused) {
  Open(Profile::Personalised);
  ASSERT_EQ(Verify(keysim::values::kChangedUserPin), 0u);
  unsigned char buffer[8] = {};
  std::uint32_t length = sizeof buffer;
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 77, buffer, &length),
            keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0001, 0x8000, buffer, &length),
            keydevice::kInvalidArgument);
  bench.ClearTrace();
  length = 1;
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 76, buffer, &length),
            keydevice::kWriteBeyondEnd);
  length = 77;
  std::vector<unsigned char> whole(77, 0);
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 0, whole.data(), &length),
            keydevice::kWriteBeyondEnd);
  // A length whose sum with the offset wraps to a small number is still
  // beyond the end.
  length = 0xFFFFFFF0u;
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 0x20, buffer, &length),
            keydevice::kWriteBeyondEnd);
  EXPECT_TRUE(CommandsStartingWith("00D6").empty());
  length = 0;
  EXPECT_EQ(keydevice::WriteKeyFile(session, 0x0001, 0, buffer, &length),
            keydevice::kInvalidArgument);
}

TEST_F(KeyFileTest, MissingFileGivesItsStatus) {
  Open(Profile::Personalised);
  std::uint32_t length = 0;
  EXPECT_EQ(keydevice::ReadKeyFile(session, 0x0BAD, 0, nullptr, &length), 0x6A82u);
}

TEST_F(KeyFileTest, WriteWithoutVerifiedPinGivesTheKeysStatus) {
  Open(Profile::Personalised);
  const unsigned char data[4] = {1, 2, 3, 4};
  std::uint32_t length = sizeof data;
  EXPECT_EQ(keydevice::WriteKeyFile(session, kLargeFile, 0, data, &length), 0x6982u);
  EXPECT_EQ(length, 0u);
}

// The item is given only once re-personalisation has started (the second
// PIN verified, then CONFIRM), and with the
// key's own Le after the host's 0xFF.
TEST_F(KeyFileTest, AuthenticationItemIsReadAfterConfirm) {
  Open(Profile::Personalised);
  unsigned char item[256];
  std::uint32_t length = sizeof item;
  EXPECT_EQ(keydevice::ReadAuthData(session, item, &length), 0x6982u);
  ASSERT_EQ(Verify(keysim::values::kSecondPin, 1, 1), 0u);
  char reply[keydevice::kReplyTextCapacity];
  std::uint32_t sw = 0;
  ASSERT_EQ(keydevice::SendApdu(session, "80EE000000", reply, &sw), 0);
  ASSERT_EQ(sw, 0x9000u);
  bench.ClearTrace();
  length = sizeof item;
  EXPECT_EQ(keydevice::ReadAuthData(session, item, &length), 0u);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(CommandsStartingWith("80343B00"),
            (std::vector<std::string>{"80343B00FF", "80343B0008"}));
}

TEST_F(PinTest, PinCacheKeepsThePinForTheSessionsKey) {
  Open(Profile::Personalised);
  const std::string pin = keysim::values::kChangedUserPin;
  EXPECT_EQ(keydevice::PinCacheWrite(session, keydevice::kUserPinCacheSlot, Bytes(pin), pin.size()), 1u);
  unsigned char back[64];
  std::size_t length = sizeof back;
  EXPECT_EQ(keydevice::PinCacheRead(session, keydevice::kUserPinCacheSlot, back, &length), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), length), pin);
  // The caller's PIN is left as it was.
  EXPECT_EQ(pin, keysim::values::kChangedUserPin);

  EXPECT_EQ(keydevice::PinCacheClear(nullptr, PathOf(id).c_str(), keydevice::kUserPinCacheSlot), 1u);
  length = sizeof back;
  EXPECT_EQ(keydevice::PinCacheRead(session, keydevice::kUserPinCacheSlot, back, &length), 0u);
  EXPECT_EQ(keydevice::PinCacheWrite(nullptr, 1, Bytes(pin), pin.size()), keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::PinCacheRead(session, 1, back, nullptr), keydevice::kInvalidArgument);
  // A null output is refused even while the slot holds a PIN, and tells no length.
  ASSERT_EQ(keydevice::PinCacheWrite(session, 1, Bytes(pin), pin.size()), 1u);
  length = 77;
  EXPECT_EQ(keydevice::PinCacheRead(session, 1, nullptr, &length), keydevice::kInvalidArgument);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(keydevice::PinCacheClear(nullptr, nullptr, 1), keydevice::kInvalidArgument);
}

}  // namespace
}  // namespace session_test
