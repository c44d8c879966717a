// The profiles tests start from, as the host's key-session opening sees
// them, and the state file that keeps a bench between daemon runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "CardHarness.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/StateFile.h"
#include "keysim/card/KeyValues.h"

namespace {

using keysim::Profile;

struct ProfileCase {
  Profile profile;
  std::uint16_t selectApplication;  // SW of SELECT ADF1 (61xx folded to 0x6100)
  const char* label;                // issuer label in EF 0001, "" when unreadable
  std::uint8_t chipVersion;
  std::uint16_t capabilitySw;
  const char* pin;                  // the user PIN, "" when none
  std::uint8_t tries;
};

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, AnswerTheSessionOpeningAsDescribed) {
  const ProfileCase& c = GetParam();
  CardHarness key(c.profile);
  EXPECT_EQ(c.capabilitySw, key.Send("80F2030001").sw);
  EXPECT_EQ(c.chipVersion, oracle::Hex(key.Send("8032000407").data)[0]);
  Answer select = key.Send("00A4000002ADF1");
  std::uint16_t folded = (select.sw >> 8) == 0x61 ? 0x6100 : select.sw;
  EXPECT_EQ(c.selectApplication, folded);
  if (folded != 0x6100) return;
  char getResponse[16];
  std::snprintf(getResponse, sizeof getResponse, "00C00000%02X", select.sw & 0xFF);
  ASSERT_EQ(0x9000, key.Send(getResponse).sw);
  ASSERT_EQ(0x9000, key.Send("00A40000020001").sw);
  oracle::Bytes file = oracle::Hex(key.Send("00B000004C").data);
  ASSERT_EQ(76u, file.size());
  EXPECT_EQ(c.label, std::string(file.begin() + 5, file.begin() + 5 + file[4]));
  // Newer chips hold the PIN blocks as MACs, older ones in ASCII form.
  bool macForm = !key.card.Identity().OlderChip();
  auto expected = [&](const std::string& pin) {
    oracle::Bytes block = oracle::PinBlock(pin);
    return oracle::Hex(macForm ? block : oracle::AsciiForm(block));
  };
  ASSERT_NE(nullptr, key.card.FindPin(0));
  EXPECT_EQ(expected(c.pin), oracle::Hex(key.card.FindPin(0)->value));
  EXPECT_EQ(c.tries, key.card.FindPin(0)->triesLeft);
  EXPECT_EQ(expected(keysim::values::kSecondPin), oracle::Hex(key.card.FindPin(1)->value));
}

INSTANTIATE_TEST_SUITE_P(
    All, Profiles,
    ::testing::Values(ProfileCase{Profile::Personalised, 0x6100, "QJBANK", 0x50, 0x9000, "a1b2c3", 6},
                      ProfileCase{Profile::InitialPin, 0x6100, "QJBANK", 0x50, 0x9000, "52817364", 6},
                      ProfileCase{Profile::OlderChip, 0x6100, "QJBANK", 0x20, 0x9000, "a1b2c3", 6},
                      ProfileCase{Profile::LockedPin, 0x6100, "QJBANK", 0x50, 0x9000, "a1b2c3", 0},
                      ProfileCase{Profile::NoSecureMessaging, 0x6100, "QJBANK", 0x50, 0x6D00, "a1b2c3", 6},
                      ProfileCase{Profile::ForeignIssuer, 0x6100, "OTHERBANK", 0x50, 0x9000, "a1b2c3", 6},
                      ProfileCase{Profile::ApplicationRefused, 0x6985, "", 0x50, 0x9000, "", 0},
                      ProfileCase{Profile::Blank, 0x6A82, "", 0x20, 0x9000, "", 0}),
    [](const auto& info) {
      std::string name = keysim::ProfileName(info.param.profile);
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

TEST(ProfileSettings, SerialPinAndLabelOverrides) {
  keysim::Card card(keysim::SteadyClock::Instance());
  keysim::ProfileSettings settings;
  settings.index = 7;
  settings.userPin = "Zz9900";
  settings.pinChanged = false;
  settings.issuerLabel = "qjbank";
  keysim::LoadProfile(Profile::Personalised, settings, &card);
  EXPECT_EQ("ZKQJ2400000000007", card.Identity().serialNumber);
  EXPECT_EQ(oracle::Hex(oracle::PinBlock("Zz9900")), oracle::Hex(card.FindPin(0)->value));
  EXPECT_FALSE(card.FindPin(0)->changed);
  EXPECT_EQ("qjbank", std::string(card.MasterFile()->Child(0xADF1)->Child(1)->content.begin() + 5,
                                   card.MasterFile()->Child(0xADF1)->Child(1)->content.begin() + 11));
}

TEST(StateFile, RoundTripKeepsChipTransportAndBlobs) {
  std::string path = ::testing::TempDir() + "keysim-state-roundtrip";
  keysim::Bench first("state");
  std::string id = first.AddKey(Profile::OlderChip, keysim::TransportKind::Disk,
                                {{"serial", "KEEPME01"}, {"confirm-change", "1"}, {"vendor", "zorVANE"}});
  ASSERT_FALSE(id.empty());
  first.WithKey(id, [](keysim::SimulatedKey& key) {
    key.card.FindPin(0)->triesLeft = 2;
    key.blobs["container.0"] = {1, 2, 3};
    key.card.MasterFile()->Child(0xADF1)->Child(6)->content[0] = 0x01;
    key.card.SetKeyPair(keysim::crypto::RsaKeyPair::Generate(1024));
  });
  ASSERT_TRUE(first.Unplug(id));
  std::string error;
  ASSERT_TRUE(keysim::SaveBench(first, path, &error)) << error;

  keysim::Bench second("state");
  ASSERT_TRUE(keysim::LoadBench(&second, path, &error)) << error;
  auto keys = second.Keys();
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ(id, keys[0].id);
  EXPECT_FALSE(keys[0].plugged);
  EXPECT_EQ("KEEPME01", keys[0].serialNumber);
  EXPECT_EQ(first.Keys()[0].path, keys[0].path);
  keysim::Bytes modulusBefore, modulusAfter;
  first.WithKey(id, [&](keysim::SimulatedKey& key) { modulusBefore = key.card.KeyPair()->Modulus(); });
  second.WithKey(id, [&](keysim::SimulatedKey& key) {
    EXPECT_EQ(keysim::TransportKind::Disk, key.transport.kind);
    EXPECT_EQ("zorVANE", key.transport.vendorName);
    EXPECT_TRUE(key.card.Options().confirmChangePin);
    EXPECT_EQ(2, key.card.FindPin(0)->triesLeft);
    EXPECT_EQ((keysim::Bytes{1, 2, 3}), key.blobs["container.0"]);
    EXPECT_EQ(0x01, key.card.MasterFile()->Child(0xADF1)->Child(6)->content[0]);
    EXPECT_EQ(15u, key.card.MasterFile()->Child(0xADF1)->KeyFile()->keys.size());
    modulusAfter = key.card.KeyPair()->Modulus();
  });
  EXPECT_EQ(modulusBefore, modulusAfter);
  // A key added later does not reuse the id.
  EXPECT_NE(id, second.AddKey(Profile::Personalised, keysim::TransportKind::HidFeature));
  std::remove(path.c_str());
}

TEST(StateFile, DamagedFileIsRefusedAndChangesNothing) {
  std::string path = ::testing::TempDir() + "keysim-state-damaged";
  {
    std::ofstream out(path);
    out << "keysim-state 1\nkey k1 1\ntransport hid 5334 12290 256 513 5A 0\npath x\nfile 3 0 0\n";
  }
  keysim::Bench bench("damaged");
  std::string error;
  EXPECT_FALSE(keysim::LoadBench(&bench, path, &error));
  EXPECT_NE(std::string::npos, error.find(":5:"));
  EXPECT_TRUE(bench.Keys().empty());
  {
    std::ofstream out(path);
    out << "something else\n";
  }
  EXPECT_FALSE(keysim::LoadBench(&bench, path, &error));
  std::remove(path.c_str());
}

struct NumberCase {
  const char* text;
  bool ok;
  unsigned long value;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, DecimalOrHexWithinTheLimit) {
  unsigned long value = 12345;
  EXPECT_EQ(GetParam().ok, keysim::ParseNumber(GetParam().text, 0xFFFF, &value));
  if (GetParam().ok) {
    EXPECT_EQ(GetParam().value, value);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, Numbers,
                         ::testing::Values(NumberCase{"0", true, 0}, NumberCase{"65535", true, 65535},
                                           NumberCase{"0x14D6", true, 0x14D6}, NumberCase{"65536", false, 0},
                                           NumberCase{"-1", false, 0}, NumberCase{"", false, 0},
                                           NumberCase{"12ab", false, 0}, NumberCase{"0x", false, 0}));

}  // namespace
