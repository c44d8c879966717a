// Full personalisation of an older chip and re-personalisation of a newer
// one, sent as the initialisation scripts send them; afterwards the key
// holds exactly what the host wrote.
#include <gtest/gtest.h>

#include <map>

#include "CardHarness.h"
#include "keysim/card/KeyValues.h"

namespace {

using keysim::Button;
using keysim::CardFile;
using keysim::FileKind;
using keysim::Profile;
namespace values = keysim::values;

std::string TextHex(const std::string& text) { return oracle::Hex(oracle::Bytes(text.begin(), text.end())); }

std::string MasterKeyHex() {
  return oracle::Hex(oracle::Bytes(std::begin(values::kMasterFileKey), std::end(values::kMasterFileKey)));
}

// The host's own values for the application.
const std::string kHostMainKey = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
const std::string kHostAppKey = "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
const std::string kHostReloadKey = "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF";
const std::string kHostDefaultPin = "11223344";

struct WrittenKey {
  std::string p2;
  std::string data;  // type, access, attributes, value
};

std::vector<WrittenKey> ApplicationKeys() {
  std::string pin1 = oracle::Hex(oracle::AsciiForm(oracle::PinBlock(values::kSecondPin)));
  std::string pin0 = oracle::Hex(oracle::AsciiForm(oracle::PinBlock(kHostDefaultPin)));
  return {{"00", "39F0F33300" + kHostMainKey},     {"01", "3AF0EF5503" + pin1},
          {"00", "3AF0EF5501" + pin0},             {"00", "36F0EF3301" + kHostAppKey},
          {"00", "3833333301" + kHostReloadKey},   {"11", "30F0F03300" + std::string(16, '1')},
          {"11", "31F0F03300" + std::string(16, '1')}, {"12", "30F0F03310" + std::string(32, '2')},
          {"12", "31F0F03310" + std::string(32, '2')}, {"13", "30F0F03330" + std::string(32, '3')},
          {"13", "31F0F03330" + std::string(32, '3')}, {"14", "30F0F03305" + std::string(32, '4')},
          {"14", "31F0F03305" + std::string(32, '4')}, {"15", "30F0F03306" + std::string(32, '5')},
          {"15", "31F0F03306" + std::string(32, '5')}};
}

const char* const kEfDescriptors[] = {"000001004CF0F1010000FF", "0000020474F0F1020000FF", "00000300A0F0F1030000FF",
                                      "0000040004F0F1040000FF", "00000500201133050000FF", "0000060020F0F00600FFFF"};

std::string Lc(const std::string& dataHex) {
  char lc[3];
  std::snprintf(lc, sizeof lc, "%02X", static_cast<unsigned>(dataHex.size() / 2));
  return lc;
}

class FullPersonalisation : public ::testing::Test {
 protected:
  FullPersonalisation() : key(Profile::OlderChip) {}

  void Expect(const std::string& command, std::uint16_t sw = 0x9000) {
    EXPECT_EQ(sw, key.Send(command).sw) << command;
  }

  void Authenticate() {
    oracle::Bytes challenge = key.Challenge();
    std::string proof = oracle::Hex(oracle::Des(oracle::Hex(MasterKeyHex()), challenge, true));
    Expect("0082000008" + proof);
  }

  // Steps up to the application's key file and keys.
  void BuildUpToApplication(const std::string& adfSize = "F000") {
    EXPECT_EQ("3B6A00005A4B4B45592056352E30", oracle::Hex(key.Raw(oracle::Hex("0000000000"))));
    Authenticate();
    key.Send("00A40000023F00");
    Expect("800E000000");
    Expect("802A000008" "0102030405060708");
    std::string mf = "3F002F00F2F201FFFF" + TextHex("1PAY.SYS.DDF01");
    Expect("80E00000" + Lc(mf) + mf);
    Expect("80E002000B1E00000100F0EF011000FF");
    Expect("80D4010015" "39F0F03302" + MasterKeyHex());
    std::string adf = "ADF1" + adfSize + "F1F18001FF" + TextHex("ZKKEY");
    Expect("80E00100" + Lc(adf) + adf);
    key.Send("00A4000002ADF1");
    Expect("80E002000B1E00000800F0EF00FF00FF");
    for (const auto& k : ApplicationKeys()) Expect("80D401" + k.p2 + Lc(k.data) + k.data);
  }

  void CreateAndWriteFiles() {
    for (const char* d : kEfDescriptors) Expect(std::string("80E002000B") + d);
    std::string label = "00D681004C" "00000300" "06" + TextHex("QJBANK");
    label.resize(162, 'F');
    Expect(label);
    Expect("00D682004C" + std::string(152, 'F'));
    Answer item = key.Send("803200001E");
    ASSERT_EQ(0x6C31, item.sw);
    item = key.Send("8032000031");
    ASSERT_EQ(0x9000, item.sw);
    tokenSerial = item.data.substr(20, 16);
    std::string token = TextHex("Cobaltrix Key 1.2");
    token.resize(320, '0');
    token.replace(160, 16, TextHex(tokenSerial).substr(0, 16));
    Expect("00D68300A0" + token);
    Expect("00D684000400070000");
    writtenToken = token;
  }

  // The closing change from the default PIN to the initial one.
  void ChangeToInitialPin() {
    Expect("00A400000200EF", 0x6A82);  // no 00EF: ASCII blocks
    oracle::Bytes oldBlock = oracle::AsciiForm(oracle::PinBlock(kHostDefaultPin));
    oracle::Bytes proof = oracle::Des(oldBlock, key.Challenge(), true);
    oracle::Bytes wrapped = oracle::Des(oldBlock, oracle::AsciiForm(oracle::PinBlock(values::kInitialPin)), true);
    Expect("845E010010" + oracle::Hex(proof) + oracle::Hex(wrapped));
  }

  CardHarness key;
  std::string tokenSerial;
  std::string writtenToken;
};

TEST_F(FullPersonalisation, LeavesExactlyWhatTheHostWrote) {
  BuildUpToApplication();
  CreateAndWriteFiles();
  ChangeToInitialPin();

  CardFile* mf = key.card.MasterFile();
  ASSERT_NE(nullptr, mf);
  ASSERT_EQ(2u, mf->children.size());
  CardFile* mfKeys = mf->KeyFile();
  ASSERT_NE(nullptr, mfKeys);
  ASSERT_EQ(1u, mfKeys->keys.size());
  EXPECT_EQ(MasterKeyHex(), oracle::Hex(mfKeys->keys[0].value));
  CardFile* app = mf->Child(0xADF1);
  ASSERT_NE(nullptr, app);
  EXPECT_EQ("ZKKEY", app->dfName);
  ASSERT_EQ(7u, app->children.size());  // key file and EF 0001 to 0006, no 00EF
  EXPECT_EQ(nullptr, app->Child(0x00EF));
  for (int i = 0; i < 6; ++i) {
    CardFile* ef = app->Child(static_cast<std::uint16_t>(i + 1));
    ASSERT_NE(nullptr, ef);
    EXPECT_EQ(kEfDescriptors[i], oracle::Hex(ef->descriptor));
  }
  EXPECT_EQ(writtenToken, oracle::Hex(app->Child(3)->content));
  EXPECT_EQ("00070000", oracle::Hex(app->Child(4)->content));
  EXPECT_EQ(std::string(64, '0'), oracle::Hex(app->Child(6)->content));

  std::vector<WrittenKey> expected = ApplicationKeys();
  const auto& keys = app->KeyFile()->keys;
  ASSERT_EQ(expected.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string written = oracle::Hex(oracle::Bytes{keys[i].type, keys[i].access[0], keys[i].access[1],
                                                    keys[i].attributes[0], keys[i].attributes[1]}) +
                          oracle::Hex(keys[i].value);
    if (keys[i].type == 0x3A && keys[i].id == 0) continue;  // changed below
    EXPECT_EQ(expected[i].data, written) << i;
  }
  EXPECT_EQ(oracle::Hex(oracle::AsciiForm(oracle::PinBlock(values::kInitialPin))), oracle::Hex(key.card.FindPin(0)->value));
  EXPECT_EQ("0102030405060708", oracle::Hex(key.card.TransportValue()));
  EXPECT_EQ(oracle::Hex(key.card.Identity().chipSerial), tokenSerial);

  // The key is usable with the initial PIN, ASCII form.
  oracle::Bytes proof = oracle::Des(oracle::AsciiForm(oracle::PinBlock(values::kInitialPin)), key.Challenge(), true);
  Expect("0420000008" + oracle::Hex(proof));
}

TEST_F(FullPersonalisation, LargeApplicationRefusedThenSmallerAccepted) {
  key.card.Options().maxDedicatedFileSize = 0x7800;
  EXPECT_EQ("3B6A00005A4B4B45592056352E30", oracle::Hex(key.Raw(oracle::Hex("0000000000"))));
  Authenticate();
  key.Send("00A40000023F00");
  Expect("800E000000");
  std::string mf = "3F002F00F2F201FFFF" + TextHex("1PAY.SYS.DDF01");
  Expect("80E00000" + Lc(mf) + mf);
  std::string big = "ADF1F000F1F18001FF" + TextHex("ZKKEY");
  Expect("80E00100" + Lc(big) + big, 0x6A84);
  std::string small = "ADF17800F1F18001FF" + TextHex("ZKKEY");
  Expect("80E00100" + Lc(small) + small);
  EXPECT_EQ(0x7800, key.card.MasterFile()->Child(0xADF1)->size);
}

TEST_F(FullPersonalisation, WrongMasterKeyErasesNothing) {
  key.Raw(oracle::Hex("0000000000"));
  oracle::Bytes challenge = key.Challenge();
  oracle::Bytes wrongKey(16, 0x42);
  Expect("0082000008" + oracle::Hex(oracle::Des(wrongKey, challenge, true)), 0x63C5);
  key.Send("00A40000023F00");
  Expect("800E000000", 0x6982);
  Expect("80E002000B0000070020F0F1070000FF", 0x6982);
  Expect("80D4010015" "39F0F03302" + MasterKeyHex(), 0x6982);
  Expect("802A0000080102030405060708", 0x6982);
  ASSERT_NE(nullptr, key.card.MasterFile());
  EXPECT_NE(nullptr, key.card.MasterFile()->Child(0xADF1));
}

TEST_F(FullPersonalisation, AuthenticationEndsWithTheNextReset) {
  key.Raw(oracle::Hex("0000000000"));
  Authenticate();
  key.Raw(oracle::Hex("0000000000"));
  key.Send("00A40000023F00");
  Expect("800E000000", 0x6982);
}

TEST_F(FullPersonalisation, BlankKeyIsPersonalisedToo) {
  CardHarness blank(Profile::Blank);
  EXPECT_EQ(0x6A82, blank.Send("00A4000002ADF1").sw);
  key.card.SetMasterFile(nullptr);
  keysim::LoadProfile(Profile::Blank, keysim::ProfileSettings{}, &key.card);
  BuildUpToApplication();
  CreateAndWriteFiles();
  ChangeToInitialPin();
  EXPECT_EQ(7u, key.card.MasterFile()->Child(0xADF1)->children.size());
}

class Repersonalisation : public ::testing::Test {
 protected:
  void VerifySecondPin() {
    oracle::Bytes proof = oracle::Des(oracle::PinBlock(values::kSecondPin), key.Challenge(), true);
    ASSERT_EQ(0x9000, key.Send("0420000108" + oracle::Hex(proof)).sw);
  }

  // ReadAuthData, then the protected VERIFY under the item as DES key.
  void ProveWithAuthItem() {
    Answer wrong = key.Send("80343B00FF");
    ASSERT_EQ(0x6C08, wrong.sw);
    Answer item = key.Send("80343B0008");
    ASSERT_EQ(0x9000, item.sw);
    oracle::Bytes proof = oracle::Des(oracle::Hex(item.data), key.Challenge(), true);
    ASSERT_EQ(0x9000, key.Send("0420000008" + oracle::Hex(proof)).sw);
  }

  void RewriteFiles() {
    EXPECT_EQ(0x9000, key.Send("80E002000B0000020474F0F1020000FF").sw);
    EXPECT_EQ(0x9000, key.Send("00D600004C" + std::string(152, 'F')).sw);
    EXPECT_EQ(0x9000, key.Send("80E002000B00000300A0F0F1030000FF").sw);
    std::string label = TextHex("QJBANK Key") + std::string(20, '0') + "5031315F4F70656E544F4B45";
    EXPECT_EQ(0x9000, key.Send("00D6000020" + label).sw);
    EXPECT_EQ(0x9000, key.Send("80E002000B0000040004F0F1040000FF").sw);
    EXPECT_EQ(0x9000, key.Send("00D600000400300000").sw);
  }

  void SetUp() override { key.SelectApplication(); }
  CardHarness key;
};

TEST_F(Repersonalisation, AfterSecondPinConfirmAndAuthItem) {
  VerifySecondPin();
  ASSERT_EQ(0x9000, key.Send("80EE000000").sw);
  ProveWithAuthItem();
  RewriteFiles();
  CardFile* app = key.card.MasterFile()->Child(0xADF1);
  EXPECT_EQ(std::string(152, 'F'), oracle::Hex(app->Child(2)->content).substr(0, 152));
  EXPECT_EQ(std::string(2 * (1140 - 76), '0'), oracle::Hex(app->Child(2)->content).substr(152));
  EXPECT_EQ("00300000", oracle::Hex(app->Child(4)->content));
  EXPECT_EQ(TextHex("QJBANK Key"), oracle::Hex(app->Child(3)->content).substr(0, 20));
  // The PIN was not touched.
  key.card.Options().confirmVerify = false;
  oracle::Bytes proof = oracle::Des(oracle::PinBlock("a1b2c3"), key.Challenge(), true);
  EXPECT_EQ(0x9000, key.Send("0420000008" + oracle::Hex(proof)).sw);
}

TEST_F(Repersonalisation, ConfirmWaitsForOk) {
  key.card.Options().confirmRepersonalise = true;
  key.card.Options().confirmVerify = true;  // does not apply once confirmed
  VerifySecondPin();
  EXPECT_EQ(0x6C1E, key.Send("80EE000000").sw);
  key.clock.Advance(3000);
  EXPECT_EQ(0x6C1B, key.Send("80EE000000").sw);
  EXPECT_EQ(0x6982, key.Send("80343B0008").sw);  // not before OK
  key.card.Press(Button::Ok);
  EXPECT_EQ(0x9000, key.Send("80EE000000").sw);
  ProveWithAuthItem();
  RewriteFiles();
}

TEST_F(Repersonalisation, CancelOnTheKey) {
  key.card.Options().confirmRepersonalise = true;
  VerifySecondPin();
  key.Send("80EE000000");
  key.card.Press(Button::Cancel);
  EXPECT_EQ(0x6985, key.Send("80EE000000").sw);
  EXPECT_EQ(0x6982, key.Send("80E002000B0000020474F0F1020000FF").sw);
}

TEST_F(Repersonalisation, RefusedWithoutTheSecondPin) {
  EXPECT_EQ(0x6982, key.Send("80EE000000").sw);
  EXPECT_EQ(0x6982, key.Send("80343B0008").sw);
  EXPECT_EQ(0x6982, key.Send("80E002000B0000020474F0F1020000FF").sw);
}

}  // namespace
