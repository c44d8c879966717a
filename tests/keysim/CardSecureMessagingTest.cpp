// The secure-messaging set-up and the wrapped exchange, checked against the
// host's wrapping written on OpenSSL's EVP interface.
#include <gtest/gtest.h>

#include "CardHarness.h"

namespace {

using keysim::Profile;

class SessionKey : public ::testing::Test {
 protected:
  // The host's key exchange: read the modulus, send a fresh key under it.
  void Negotiate() {
    Answer capability = key.Send("80F2030001");
    ASSERT_EQ(0x9000, capability.sw);
    ASSERT_EQ("01", capability.data);
    ASSERT_EQ(0x9000, key.Send("80F4020000").sw);
    Answer pub = key.Send("80F4000087");
    ASSERT_EQ(0x9000, pub.sw);
    oracle::Bytes answer = oracle::Hex(pub.data);
    ASSERT_EQ(0x87u, answer.size());
    EXPECT_EQ(0x81, answer[0]);
    EXPECT_EQ(0x80, answer[1]);
    EXPECT_EQ("8203010001", oracle::Hex(oracle::Bytes(answer.end() - 5, answer.end())));
    modulus = oracle::Bytes(answer.begin() + 2, answer.begin() + 130);
    session = oracle::Hex("00112233445566778899AABBCCDDEEFF");
    oracle::Bytes block = oracle::RsaEncrypt(modulus, session);
    ASSERT_EQ(128u, block.size());
    ASSERT_EQ(0x9000, key.Send("80F4010080" + oracle::Hex(block)).sw);
  }

  // A wrapped exchange; the plain response (data and status word).
  oracle::Bytes Wrapped(const std::string& command) {
    oracle::Bytes answer = key.Raw(oracle::WrapCommand(session, oracle::Hex(command)));
    oracle::Bytes plain;
    EXPECT_TRUE(oracle::UnwrapResponse(session, answer, &plain)) << oracle::Hex(answer);
    return plain;
  }

  CardHarness key;
  oracle::Bytes modulus;
  oracle::Bytes session;
};

TEST_F(SessionKey, WrappedCommandsGetWrappedAnswers) {
  Negotiate();
  oracle::Bytes select = Wrapped("00A4000002ADF1");
  ASSERT_EQ(2u, select.size());
  EXPECT_EQ(0x61, select[0]);
  char getResponse[16];
  std::snprintf(getResponse, sizeof getResponse, "00C00000%02X", select[1]);
  oracle::Bytes fci = Wrapped(getResponse);
  EXPECT_EQ(0x6F, fci[0]);
  EXPECT_EQ("9000", oracle::Hex(oracle::Bytes(fci.end() - 2, fci.end())));
  oracle::Bytes item = Wrapped("8032000031");
  EXPECT_EQ(49u + 2u, item.size());
}

TEST_F(SessionKey, AnswerLayoutPutsTheCipherTailInTheStatusPosition) {
  Negotiate();
  oracle::Bytes answer = key.Raw(oracle::WrapCommand(session, oracle::Hex("8032000108")));
  // One leading byte, then whole cipher blocks: 2 + 8 + 2 plain bytes pad to 16.
  ASSERT_EQ(17u, answer.size());
  oracle::Bytes plain = oracle::Des(session, oracle::Bytes(answer.begin() + 1, answer.end()), false);
  EXPECT_EQ("000A", oracle::Hex(oracle::Bytes(plain.begin(), plain.begin() + 2)));
  EXPECT_EQ("9000", oracle::Hex(oracle::Bytes(plain.begin() + 10, plain.begin() + 12)));
  EXPECT_EQ("80000000", oracle::Hex(oracle::Bytes(plain.begin() + 12, plain.end())));
}

TEST_F(SessionKey, ProbeConfirmsALiveKeyOnly) {
  Negotiate();
  oracle::Bytes probe = Wrapped("00840000");
  EXPECT_EQ("6E00", oracle::Hex(probe));
  // A stale key does not unwrap: a bare status word other than 0x6E00.
  oracle::Bytes stale = key.Raw(oracle::WrapCommand(oracle::Hex("FFEEDDCCBBAA99887766554433221100"), oracle::Hex("00840000")));
  EXPECT_EQ("6988", oracle::Hex(stale));
  // Power off forgets the session key.
  key.card.PowerUp();
  EXPECT_EQ("6988", oracle::Hex(key.Raw(oracle::WrapCommand(session, oracle::Hex("00840000")))));
}

TEST_F(SessionKey, RawCommandUnderWrappingCarriesNoStatusWord) {
  Negotiate();
  EXPECT_EQ("3B6A00005A4B4B45592056352E30", oracle::Hex(Wrapped("0000000000")));
  // The session key survives the raw reset.
  EXPECT_EQ("6E00", oracle::Hex(Wrapped("00840000")));
}

TEST_F(SessionKey, PlainCommandsStillWorkDuringASession) {
  Negotiate();
  EXPECT_EQ(0x9000, key.Send("8032000108").sw);
}

TEST_F(SessionKey, WrappedPinVerification) {
  Negotiate();
  Wrapped("00A4000002ADF1");
  oracle::Bytes challenge = Wrapped("0084000008");
  ASSERT_EQ(10u, challenge.size());
  challenge.resize(8);
  oracle::Bytes proof = oracle::Des(oracle::PinBlock("a1b2c3"), challenge, true);
  EXPECT_EQ("9000", oracle::Hex(Wrapped("0420000008" + oracle::Hex(proof))));
}

TEST_F(SessionKey, TamperedPaddingIsRefused) {
  Negotiate();
  // Count 4, the probe, then padding with a non-zero last byte.
  oracle::Bytes plain = oracle::Hex("0004008400008001");
  oracle::Bytes wire{0x01};
  oracle::Bytes cipher = oracle::Des(session, plain, true);
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  EXPECT_EQ("6988", oracle::Hex(key.Raw(wire)));
}

// A frame that starts with 0x01 is a wrapped command whatever its length:
// cut short or not in whole blocks it does not unwrap, with or without a
// session key, and never gets the 0x6E00 that confirms a live key.
TEST_F(SessionKey, CutShortWrappedCommandsDoNotUnwrap) {
  for (bool negotiated : {false, true}) {
    if (negotiated) Negotiate();
    oracle::Bytes whole = oracle::WrapCommand(session.empty() ? oracle::Hex("00112233445566778899AABBCCDDEEFF")
                                                              : session,
                                              oracle::Hex("00A4000002ADF1"));
    const std::vector<oracle::Bytes> frames = {
        oracle::Hex("015B5239"), oracle::Hex("01112233"), oracle::Hex("0101"),
        oracle::Bytes(whole.begin(), whole.end() - 1), oracle::Bytes(whole.begin(), whole.end() - 8),
        [&] { oracle::Bytes longer = whole; longer.push_back(0x00); return longer; }()};
    for (const oracle::Bytes& frame : frames)
      EXPECT_EQ("6988", oracle::Hex(key.Raw(frame))) << oracle::Hex(frame) << " negotiated " << negotiated;
  }
  EXPECT_EQ("6E00", oracle::Hex(Wrapped("00840000")));
}

// Blocks that decrypt but whose padding is not type 2 with a 16-byte key:
// the key refuses them rather than take bytes of its own making as the
// session key (as OpenSSL's implicit rejection would hand it).
TEST_F(SessionKey, SessionKeyBlockWithWrongPaddingIsRefused) {
  Negotiate();
  const oracle::Bytes sessionKey = oracle::Hex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  auto block = [&](std::uint8_t type, std::uint8_t filler, bool separator) {
    oracle::Bytes b{0x00, type};
    b.resize(128 - 16 - 1, filler);
    b.push_back(separator ? 0x00 : 0x11);
    b.insert(b.end(), sessionKey.begin(), sessionKey.end());
    return b;
  };
  // The well-formed block is taken, so the oracle's raw blocks reach the key as meant.
  ASSERT_EQ(0x9000, key.Send("80F4010080" + oracle::Hex(oracle::RsaEncryptRaw(modulus, block(0x02, 0x5A, true)))).sw);
  session = sessionKey;
  ASSERT_EQ("6E00", oracle::Hex(Wrapped("00840000")));
  for (const oracle::Bytes& bad : {block(0x01, 0xFF, true), block(0x02, 0x5A, false), block(0x03, 0x5A, true)}) {
    EXPECT_EQ(0x6A80, key.Send("80F4010080" + oracle::Hex(oracle::RsaEncryptRaw(modulus, bad))).sw) << oracle::Hex(bad);
    // The session key in force is still the last good one.
    EXPECT_EQ("6E00", oracle::Hex(Wrapped("00840000")));
  }
}

TEST_F(SessionKey, NewKeyReplacesTheOld) {
  Negotiate();
  oracle::Bytes first = session;
  session = oracle::Hex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  ASSERT_EQ(0x9000, key.Send("80F4010080" + oracle::Hex(oracle::RsaEncrypt(modulus, session))).sw);
  EXPECT_EQ("6E00", oracle::Hex(Wrapped("00840000")));
  EXPECT_EQ("6988", oracle::Hex(key.Raw(oracle::WrapCommand(first, oracle::Hex("00840000")))));
}

TEST(KeyPair, AbsentUntilGenerated) {
  CardHarness key;
  key.card.Options().keyPair = keysim::KeyPairState::Absent;
  EXPECT_EQ(0x6A82, key.Send("80F4000087").sw);
  ASSERT_EQ(0x9000, key.Send("80F6000000").sw);
  Answer pub = key.Send("80F4000087");
  EXPECT_EQ(0x9000, pub.sw);
  EXPECT_EQ(2u * 0x87, pub.data.size());
}

TEST(KeyPair, KeyThatCannotGenerate) {
  CardHarness key;
  key.card.Options().keyPair = keysim::KeyPairState::CannotGenerate;
  EXPECT_EQ(0x6A82, key.Send("80F4000087").sw);
  EXPECT_NE(0x9000, key.Send("80F6000000").sw);
  EXPECT_EQ(0x6A82, key.Send("80F4000087").sw);
}

TEST(KeyPair, WrongLeAnswers6C87) {
  CardHarness key;
  EXPECT_EQ(0x6C87, key.Send("80F4000080").sw);
}

TEST(KeyPair, GarbageSessionBlockIsRefused) {
  CardHarness key;
  EXPECT_EQ(0x6A80, key.Send("80F4010080" + std::string(256, '7')).sw);
}

struct CapabilityCase {
  const char* name;
  keysim::SmSupport sm;
  std::uint16_t capabilitySw;
  const char* capability;
  std::uint16_t probeSw;
};

class Capability : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(Capability, AnswersAsConfigured) {
  CardHarness key;
  key.card.Options().sm = GetParam().sm;
  Answer capability = key.Send("80F2030001");
  EXPECT_EQ(GetParam().capabilitySw, capability.sw);
  EXPECT_EQ(GetParam().capability, capability.data);
  EXPECT_EQ(GetParam().probeSw, key.Send("80F4020000").sw);
}

INSTANTIATE_TEST_SUITE_P(Switches, Capability,
                         ::testing::Values(CapabilityCase{"full", keysim::SmSupport::Full, 0x9000, "01", 0x9000},
                                           CapabilityCase{"plain", keysim::SmSupport::PlainOnly, 0x9000, "00", 0x9000},
                                           CapabilityCase{"none", keysim::SmSupport::None, 0x6D00, "", 0x6D00}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoSmProfile, RefusesEverySecureMessagingCommand) {
  CardHarness key(Profile::NoSecureMessaging);
  EXPECT_EQ(0x6D00, key.Send("80F4000087").sw);
  EXPECT_EQ(0x6D00, key.Send("80F6000000").sw);
  // A wrapped command without a session key.
  EXPECT_EQ("6988", oracle::Hex(key.Raw(oracle::WrapCommand(oracle::Bytes(16, 1), oracle::Hex("00840000")))));
}

}  // namespace
