// Listing, label checks, opening and the identity against simulated keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/KeySession.h"
#include "keysim/card/CardFile.h"
#include "tests/keydevice_session/SimulatedKeys.h"

namespace session_test {
namespace {

using keysim::Profile;
using keysim::TransportKind;

std::vector<std::string> Listed() {
  char names[4096];
  std::uint32_t count = 99;
  EXPECT_EQ(keydevice::ListKeys(names, sizeof names, &count), 0u);
  std::vector<std::string> listed;
  const char* name = names;
  for (std::uint32_t i = 0; i < count; ++i) {
    listed.emplace_back(name);
    name += listed.back().size() + 1;
  }
  return listed;
}

class KeySessionTest : public SimulatedKeys {};

TEST_F(KeySessionTest, ConnectKeyOpensTheKeyAndReadsItsIdentity) {
  const std::string id = AddKey(Profile::Personalised);
  EXPECT_EQ(keydevice::ConnectKey(), 1u);
  keydevice::KeySession* session = keydevice::CurrentKeySession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(std::string(session->deviceName), PathOf(id));

  keydevice::KeyIdentity identity;
  ASSERT_EQ(keydevice::GetKeyIdentity(session, &identity), 0u);
  // The simulator's personalised key: chip type 0x0150, model "3" in tag 05.
  EXPECT_STREQ(identity.serialNumber, "ZKQJ2400000000001");
  EXPECT_STREQ(identity.chipSerialHex, "5A4B240100000001");
  EXPECT_STREQ(identity.chipDataHex, "4348495000010001");
  EXPECT_STREQ(identity.issuerLabel, "QJBANK");
  EXPECT_STREQ(identity.tokenLabel, "Cobaltrix Key 1.2");
  EXPECT_EQ(identity.modelCode, static_cast<std::uint32_t>('2'));
  EXPECT_EQ(identity.chipVersion, 0x50u);
  EXPECT_STREQ(keydevice::ConnectedSerialNumber(), "ZKQJ2400000000001");
  EXPECT_EQ(session->key->smState, keydevice::SM_ACTIVE);

  keydevice::DisconnectKey();
  EXPECT_EQ(keydevice::CurrentKeySession(), nullptr);
  EXPECT_EQ(device.OpenHandleCount(), 0u);
}

TEST_F(KeySessionTest, NoKeyMeansNoSession) {
  EXPECT_EQ(keydevice::ConnectKey(), 0u);
  EXPECT_EQ(keydevice::CurrentKeySession(), nullptr);
}

TEST_F(KeySessionTest, TwoKeysOpenTheMassStorageOneFirst) {
  AddKey(Profile::Personalised, TransportKind::HidFeature);
  const std::string disk = AddKey(Profile::Personalised, TransportKind::Disk);
  EXPECT_EQ(Listed(), (std::vector<std::string>{NameOf(disk), NameOf("k1")}));
  EXPECT_EQ(keydevice::ConnectKey(), 2u);
  ASSERT_NE(keydevice::CurrentKeySession(), nullptr);
  EXPECT_EQ(std::string(keydevice::CurrentKeySession()->deviceName), PathOf(disk));
}

TEST_F(KeySessionTest, ForeignIssuerIsNotListed) {
  AddKey(Profile::ForeignIssuer);
  const std::string ours = AddKey(Profile::Personalised);
  EXPECT_EQ(Listed(), std::vector<std::string>{NameOf(ours)});
  EXPECT_EQ(keydevice::ConnectKey(), 1u);
}

TEST_F(KeySessionTest, EmptyAllowedLabelsAcceptEveryKeyUnopened) {
  allowedLabels[0] = '\0';
  const std::string foreign = AddKey(Profile::ForeignIssuer);
  bench.ClearTrace();
  EXPECT_EQ(Listed(), std::vector<std::string>{NameOf(foreign)});
  EXPECT_TRUE(Commands().empty());
}

TEST_F(KeySessionTest, LabelComparisonIgnoresCase) {
  const std::string id = AddKey(Profile::Personalised, TransportKind::HidFeature, {{"label", "qjbank"}});
  EXPECT_TRUE(keydevice::CheckKeyLabel(NameOf(id).c_str()));
  const std::string csp = AddKey(Profile::Personalised, TransportKind::HidFeature,
                                 {{"label", "Zorvane Cobaltrix CSP V5.0 for qjbank"}});
  EXPECT_TRUE(keydevice::CheckKeyLabel(NameOf(csp).c_str()));
  // A label that is only part of an accepted one is not accepted.
  const std::string part = AddKey(Profile::Personalised, TransportKind::HidFeature, {{"label", "QJBAN"}});
  EXPECT_FALSE(keydevice::CheckKeyLabel(NameOf(part).c_str()));
}

// Labels written byte by byte into file 0001, length byte = their size. A NUL
// inside the declared length must not end the comparison early, and a ";"
// must not join two accepted labels into one.
TEST_F(KeySessionTest, LabelWithNulOrSeparatorIsRefused) {
  const std::string csp = "ZORVANE COBALTRIX CSP V5.0 FOR QJBANK";
  const std::vector<std::string> refused = {
      std::string("Z\0\0\0\0\0", 6), std::string("QJ\0XYZ", 6), std::string("\0", 1),
      std::string("QJBANK\0", 7),       std::string("\0QJBANK", 7), csp + ";QJBANK",
      "QJBANK;"};
  for (const std::string& label : refused) {
    SCOPED_TRACE(::testing::PrintToString(label));
    const std::string id = AddKey(Profile::Personalised);
    keysim::CardFile* labelFile = CardOf(id).MasterFile()->Child(0xADF1)->Child(0x0001);
    ASSERT_NE(labelFile, nullptr);
    ASSERT_LE(label.size(), labelFile->content.size() - 5);
    labelFile->content[4] = static_cast<unsigned char>(label.size());
    std::copy(label.begin(), label.end(), labelFile->content.begin() + 5);
    EXPECT_FALSE(keydevice::CheckKeyLabel(NameOf(id).c_str()));
  }
  // None of them is listed beside the bank's own key, which still is.
  const std::string ours = AddKey(Profile::Personalised);
  EXPECT_EQ(Listed(), std::vector<std::string>{NameOf(ours)});
}

// A step answered with status word 0x0000 fails the opening: the result is
// never 0 without a session.
TEST_F(KeySessionTest, StatusWordZeroFailsTheOpening) {
  const std::vector<keysim::Bytes> steps = {
      {0x00, 0xA4, 0x00, 0x00, 0x02, 0xAD, 0xF1},  // SELECT of the application
      {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x01},  // SELECT of the label file
      {0x00, 0xB0, 0x00, 0x00},                    // its READ BINARY
  };
  for (const keysim::Bytes& step : steps) {
    SCOPED_TRACE(keysim::ToHex(step));
    const std::string id = AddKey(Profile::Personalised);
    CardOf(id).ScriptAnswer({step, {{}, 0x0000}});
    keydevice::KeySession placeholder;
    keydevice::KeySession* session = &placeholder;
    EXPECT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), keydevice::kExchangeFailed);
    EXPECT_EQ(session, nullptr);
  }
  EXPECT_EQ(device.OpenHandleCount(), 0u);
}

// Length byte 0xFF: the key carries no label and is taken as ours.
TEST_F(KeySessionTest, LabelLengthFFIsAccepted) {
  const std::string id = AddKey(Profile::ForeignIssuer);
  keysim::CardFile* labelFile = CardOf(id).MasterFile()->Child(0xADF1)->Child(0x0001);
  ASSERT_NE(labelFile, nullptr);
  labelFile->content[4] = 0xFF;
  EXPECT_TRUE(keydevice::CheckKeyLabel(NameOf(id).c_str()));
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_STREQ(session->identity.issuerLabel, "");
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, IssuerLabelLongerThanItsFieldIsClipped) {
  const std::string id = AddKey(Profile::Personalised);
  keysim::CardFile* labelFile = CardOf(id).MasterFile()->Child(0xADF1)->Child(0x0001);
  labelFile->content[4] = 70;
  for (int i = 0; i < 70; ++i) labelFile->content[5 + i] = 'L';
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_EQ(std::string(session->identity.issuerLabel), std::string(63, 'L'));
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, RefusedApplicationPassesTheLabelCheckButDoesNotOpen) {
  const std::string id = AddKey(Profile::ApplicationRefused);
  EXPECT_EQ(Listed(), std::vector<std::string>{NameOf(id)});
  keydevice::KeySession* session = reinterpret_cast<keydevice::KeySession*>(1);
  EXPECT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0x6985u);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(keydevice::ConnectKey(), 0u);
  EXPECT_EQ(device.OpenHandleCount(), 0u);
}

TEST_F(KeySessionTest, OpeningArgumentsAreChecked) {
  keydevice::KeySession* session = nullptr;
  EXPECT_EQ(keydevice::OpenKeySession(nullptr, &session), keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::OpenKeySession("02", &session), keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::OpenKeySession((std::string(259, 'p') + "02").c_str(), &session),
            keydevice::kInvalidArgument);
  EXPECT_EQ(keydevice::OpenKeySession("\\\\?\\hid#nothing-here02", &session),
            keydevice::kKeyNotOpened);
  EXPECT_EQ(session, nullptr);
  keydevice::KeyIdentity identity;
  EXPECT_EQ(keydevice::GetKeyIdentity(nullptr, &identity), keydevice::kInvalidArgument);
}

TEST_F(KeySessionTest, KeyWithoutSecureMessagingIsDrivenInPlain) {
  const std::string id = AddKey(Profile::NoSecureMessaging);
  bench.ClearTrace();
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_EQ(session->key->smState, keydevice::SM_UNSUPPORTED);
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "80F2030001");
  for (std::size_t i = 1; i < commands.size(); ++i) {
    EXPECT_NE(commands[i].substr(0, 4), "80F4") << commands[i];
    EXPECT_NE(commands[i].substr(0, 3), "sm:") << commands[i];
  }
  EXPECT_STREQ(session->identity.serialNumber, "ZKQJ2400000000001");
  keydevice::CloseKeySession(session);
}

// A second opening (another process of the session, in the field) finds the
// session key in the cache and confirms it with three commands.
TEST_F(KeySessionTest, SecondOpeningReusesTheCachedSessionKey) {
  const std::string id = AddKey(Profile::Personalised);
  keydevice::KeySession* first = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &first), 0u);
  keydevice::CloseKeySession(first);

  bench.ClearTrace();
  keydevice::KeySession* second = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &second), 0u);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{commands.begin(), commands.begin() + 4}),
            (std::vector<std::string>{"80F2030001", "80F4020000", "sm:00840000", "sm:00A4000002ADF1"}));
  EXPECT_EQ(second->key->smState, keydevice::SM_ACTIVE);
  keydevice::CloseKeySession(second);
}

TEST_F(KeySessionTest, KeyWithoutKeyPairGeneratesOne) {
  const std::string id = AddKey(Profile::Personalised, TransportKind::HidFeature, {{"keypair", "absent"}});
  bench.ClearTrace();
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ((std::vector<std::string>{commands.begin() + 2, commands.begin() + 5}),
            (std::vector<std::string>{"80F4000087", "80F6000000", "80F4000087"}));
  EXPECT_EQ(session->key->smState, keydevice::SM_ACTIVE);
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, KeyDataWithoutTag05LeavesSerialEmpty) {
  const std::string id = AddKey(Profile::Personalised, TransportKind::HidFeature,
                                {{"tag05", "0"}, {"long-item4", "1"}, {"chip-version", "0x30"}});
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_STREQ(session->identity.serialNumber, "");
  EXPECT_EQ(session->identity.modelCode, 0u);
  EXPECT_EQ(session->identity.chipVersion, 0x30u);  // byte 14 of the long item
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, ModelCharacterOutsideThirtiesStays) {
  const std::string id = AddKey(Profile::Personalised, TransportKind::HidFeature, {{"model", "A"}});
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_EQ(session->identity.modelCode, static_cast<std::uint32_t>('A'));
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, OlderChipReportsItsVersion) {
  const std::string id = AddKey(Profile::OlderChip);
  keydevice::KeySession* session = nullptr;
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &session), 0u);
  EXPECT_LT(session->identity.chipVersion, 64u);
  EXPECT_EQ(session->identity.modelCode, static_cast<std::uint32_t>('1'));  // chip type 0x0140
  keydevice::CloseKeySession(session);
}

TEST_F(KeySessionTest, SendApduRunsOnTheSessionsKey) {
  const std::string id = AddKey(Profile::Personalised);
  ASSERT_EQ(keydevice::ConnectKey(), 1u);
  char reply[keydevice::kReplyTextCapacity];
  std::uint32_t sw = 0;
  EXPECT_EQ(keydevice::SendApdu(keydevice::CurrentKeySession(), "0084000008", reply, &sw), 8);
  EXPECT_EQ(sw, 0x9000u);
  EXPECT_EQ(std::strlen(reply), 16u);
  EXPECT_EQ(keydevice::SendApdu(nullptr, "0084000008", reply, &sw),
            static_cast<std::int32_t>(keydevice::kInvalidArgument));
}

// Another holder of the key lock: the opening gives up, the label check
// takes the key unchecked.
TEST_F(KeySessionTest, BusyKeyLockFailsTheOpeningButNotTheLabelCheck) {
  const std::string foreign = AddKey(Profile::ForeignIssuer);
  keydevice::SetKeyLockTimeoutForTests(50);
  std::promise<bool> taken;
  std::promise<void> done;
  std::thread holder([&] {
    keydevice::KeyLockHandle held = keydevice::LockKeyByName(PathOf(foreign).c_str(), 1000);
    taken.set_value(held != nullptr);
    done.get_future().wait();
    keydevice::UnlockKey(held);
  });
  ASSERT_TRUE(taken.get_future().get());

  EXPECT_TRUE(keydevice::CheckKeyLabel(NameOf(foreign).c_str()));
  keydevice::KeySession* session = nullptr;
  EXPECT_EQ(keydevice::OpenKeySession(NameOf(foreign).c_str(), &session), keydevice::kKeyLockTimeout);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(device.OpenHandleCount(), 0u);
  done.set_value();
  holder.join();
  // Free again: the label check now reads the foreign label.
  EXPECT_FALSE(keydevice::CheckKeyLabel(NameOf(foreign).c_str()));
}

}  // namespace
}  // namespace session_test
