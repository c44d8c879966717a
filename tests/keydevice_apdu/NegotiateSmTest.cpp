// MSP::NegotiateSM through each branch of its state table, against a
// scripted key whose RSA key pair comes from OpenSSL: the session key the
// host caches must be the one the key decrypts.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/cache/SecretCache.h"
#include "tests/keydevice_apdu/KeyFixture.h"
#include "tests/keydevice_apdu/SmOracle.h"

namespace apdu_test {
namespace {

using keydevice::MSP;

class RsaKeyPair {
 public:
  RsaKeyPair() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(context);
    // 1024 bits give the 128-byte modulus that the public-key answer and the key exchange are
    // built around.
    EVP_PKEY_CTX_set_rsa_keygen_bits(context, 1024);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~RsaKeyPair() { EVP_PKEY_free(key_); }

  Bytes Modulus() const {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key_, "n", &n);
    Bytes bytes(128);
    // Pads on the left to 128 bytes, so a modulus with leading zero bytes still has a fixed size.
    BN_bn2binpad(n, bytes.data(), 128);
    BN_free(n);
    return bytes;
  }

  Bytes Decrypt(const Bytes& block) const {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_, nullptr);
    EVP_PKEY_decrypt_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    std::size_t length = 128;
    Bytes out(length);
    // PKCS#1 v1.5 decryption; length shrinks to the plaintext size (16 for a session key), and a
    // failure leaves an empty result.
    if (EVP_PKEY_decrypt(context, out.data(), &length, block.data(), block.size()) <= 0) length = 0;
    EVP_PKEY_CTX_free(context);
    out.resize(length);
    return out;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// A function-local static, so the costly key generation runs once per process and every test uses
// the same pair.
const RsaKeyPair& TheKeyPair() {
  static const RsaKeyPair pair;
  return pair;
}

constexpr char kCapability[] = "80F2030001";
constexpr char kProbe[] = "80F4020000";
constexpr char kReadPublicKey[] = "80F4000087";
constexpr char kGenerate[] = "80F6000000";
// Only the header of the key exchange: Lc 0x80 announces the 128 encrypted bytes, which differ
// from run to run, so Respond matches this prefix.
constexpr char kSendKeyPrefix[] = "80F4010080";

// The answer to the public-key read: two bytes, the modulus, the exponent.
ScriptedAnswer PublicKey() {
  // The answer has 2 + 128 + 5 = 135 data bytes, which is the Le of 0x87 in kReadPublicKey.
  Bytes answer{0x00, 0x80};
  const Bytes modulus = TheKeyPair().Modulus();
  answer.insert(answer.end(), modulus.begin(), modulus.end());
  for (std::uint8_t b : FromHex("0203010001")) answer.push_back(b);
  answer.push_back(0x90);
  answer.push_back(0x00);
  return {false, answer};
}

// A key driven by a table of answers per command. The session-key exchange
// is answered by decrypting with the OpenSSL key pair; wrapped commands are
// unwrapped with the key it learnt (or the one the test set).
class SmKey : public ScriptedKeyTest {
 protected:
  void SetUp() override {
    ScriptedKeyTest::SetUp();
    // With a responder set, the transport ignores its scripted queue and asks this function for
    // every answer.
    hid->responder = [this](const Bytes& wire) { return Respond(wire); };
  }

  ScriptedAnswer Respond(const Bytes& wire) {
    // A command starting with 0x01 counts as wrapped only once a session key is known; before that
    // it is treated as plain.
    if (!wire.empty() && wire[0] == 0x01 && !sessionKey.empty()) {
      const std::string command = ToHex(UnwrapCommandAsKey(sessionKey, wire));
      wrapped.push_back(command);
      // Data answers go back wrapped; a bare status word stays bare.
      ScriptedAnswer answer = Pop(command);
      // An answer longer than two bytes carries data and is wrapped; a status word alone is
      // returned bare.
      if (answer.bytes.size() > 2) answer.bytes = WrapResponseAsKey(sessionKey, answer.bytes);
      return answer;
    }
    const std::string command = ToHex(wire);
    plain.push_back(command);
    // rfind at position 0 tests for a prefix; the 5 header bytes are skipped and the remaining 128
    // bytes are decrypted.
    if (command.rfind(kSendKeyPrefix, 0) == 0) {
      learnt = TheKeyPair().Decrypt(Bytes(wire.begin() + 5, wire.end()));
      const ScriptedAnswer answer = Pop(kSendKeyPrefix);
      // learnt is kept whatever the answer, but only an accepted exchange makes it the key used to
      // unwrap later commands.
      if (answer.bytes == Status(0x9000).bytes) sessionKey = learnt;
      return answer;
    }
    return Pop(command);
  }

  ScriptedAnswer Pop(const std::string& command) {
    auto& queue = answers[command];
    // A command with no scripted answer gets 0x6D00, the status these tests use for "not
    // supported".
    if (queue.empty()) return Status(0x6D00);
    ScriptedAnswer answer = queue.front();
    queue.erase(queue.begin());
    return answer;
  }

  void CacheSessionKey(const Bytes& key) {
    std::string text = ToHex(key);
    ASSERT_EQ(keydevice::CacheWrite(devicePath.c_str(),
                                    reinterpret_cast<unsigned char*>(text.data()), text.size(), 0),
              1);
    // Also used to unwrap commands, so a test that starts from a cached key can read its wrapped
    // traffic.
    sessionKey = key;
  }

  std::string CachedSessionKey() {
    // Thirty-two characters hold a 16-byte key as hex; a failed read gives "", which the tests use
    // for "nothing cached".
    unsigned char text[32];
    std::size_t count = sizeof text;
    if (keydevice::CacheRead(devicePath.c_str(), text, &count, 0) != 1) return "";
    return std::string(reinterpret_cast<char*>(text), count);
  }

  std::map<std::string, std::vector<ScriptedAnswer>> answers;
  std::vector<std::string> plain;    // commands that arrived in plain
  std::vector<std::string> wrapped;  // commands that arrived wrapped, unwrapped
  Bytes sessionKey;
  Bytes learnt;
};

using Commands = std::vector<std::string>;

TEST_F(SmKey, KeyWithoutSecureMessagingIsAskedNothingElse) {
  answers[kCapability] = {Status(0x6D00)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_UNSUPPORTED);
  EXPECT_EQ(key->smState, keydevice::SM_UNSUPPORTED);
  EXPECT_EQ(plain, Commands{kCapability});
}

TEST_F(SmKey, CapabilityWithoutTheDigitStaysPlain) {
  // The capability byte is 0x10 here, against 0x01 in the negotiations that go further, and the
  // key stays plain without a probe.
  answers[kCapability] = {Answer("109000")};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_PLAIN);
  EXPECT_EQ(plain, Commands{kCapability});
}

TEST_F(SmKey, ProbeNotSupportedMeansUnsupported) {
  answers[kCapability] = {Status(0x6A86)};  // any other status goes on to the probe
  answers[kProbe] = {Status(0x6D00)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_UNSUPPORTED);
  EXPECT_EQ(plain, (Commands{kCapability, kProbe}));
}

TEST_F(SmKey, NewSessionKeyIsTheOneTheKeyDecrypts) {
  answers[kCapability] = {Answer("019000")};
  answers[kProbe] = {Status(0x9000)};
  answers[kReadPublicKey] = {PublicKey()};
  answers[kSendKeyPrefix] = {Status(0x9000)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_ACTIVE);
  ASSERT_EQ(learnt.size(), 16u);
  // The host must cache, as hex, exactly the 16 bytes the key pair decrypted.
  EXPECT_EQ(CachedSessionKey(), ToHex(learnt));
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[2], kReadPublicKey);

  // From now on commands travel wrapped under it.
  answers["0084000008"] = {Answer("A1A2A3A4A5A6A7A89000")};
  char reply[keydevice::kReplyTextCapacity];
  std::uint32_t sw = 0;
  EXPECT_EQ(MSP::XSendAPDU(key, "0084000008", reply, &sw), 8);
  EXPECT_STREQ(reply, "A1A2A3A4A5A6A7A8");
  EXPECT_EQ(sw, 0x9000u);
  EXPECT_EQ(wrapped, Commands{"0084000008"});
}

TEST_F(SmKey, SecondOpeningReusesTheCachedKeyWithThreeCommands) {
  CacheSessionKey(FromHex("00112233445566778899AABBCCDDEEFF"));
  answers[kCapability] = {Answer("019000")};
  answers[kProbe] = {Status(0x9000)};
  // The cached key is tested with one wrapped command; its 0x6E00 answer is expected to count as
  // acceptance, so capability and probe are the only plain commands.
  answers["00840000"] = {Status(0x6E00)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_ACTIVE);
  EXPECT_EQ(plain, (Commands{kCapability, kProbe}));
  EXPECT_EQ(wrapped, Commands{"00840000"});
  EXPECT_EQ(CachedSessionKey(), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(SmKey, RejectedCachedKeyIsReplacedByANewOne) {
  CacheSessionKey(FromHex("00112233445566778899AABBCCDDEEFF"));
  answers[kCapability] = {Answer("019000")};
  answers[kProbe] = {Status(0x9000)};
  // 0x6988 to the wrapped test command discards the cached key, and a full exchange follows.
  answers["00840000"] = {Status(0x6988)};
  answers[kReadPublicKey] = {PublicKey()};
  answers[kSendKeyPrefix] = {Status(0x9000)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_ACTIVE);
  EXPECT_EQ(plain.size(), 4u);  // capability, probe, public key, key exchange
  EXPECT_EQ(CachedSessionKey(), ToHex(learnt));
  EXPECT_NE(CachedSessionKey(), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(SmKey, KeyWithoutKeyPairIsAskedToGenerateOne) {
  answers[kCapability] = {Answer("019000")};
  answers[kProbe] = {Status(0x9000)};
  // Answers are used in order: the first read finds no key pair, and the read after generation
  // returns one.
  answers[kReadPublicKey] = {Status(0x6A82), PublicKey()};
  answers[kGenerate] = {Status(0x9000)};
  answers[kSendKeyPrefix] = {Status(0x9000)};
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_ACTIVE);
  ASSERT_GE(plain.size(), 5u);
  EXPECT_EQ((Commands{plain.begin(), plain.begin() + 5}),
            (Commands{kCapability, kProbe, kReadPublicKey, kGenerate, kReadPublicKey}));
}

// An empty vector leaves the command unscripted, so Pop answers it with 0x6D00.
struct PlainOutcome {
  const char* name;
  std::vector<ScriptedAnswer> readPublicKey;
  std::vector<ScriptedAnswer> generate;
  std::vector<ScriptedAnswer> sendKey;
};

class SmFallsBackToPlain : public SmKey, public ::testing::WithParamInterface<PlainOutcome> {};

TEST_P(SmFallsBackToPlain, KeyStaysUsableInPlain) {
  answers[kCapability] = {Answer("019000")};
  answers[kProbe] = {Status(0x9000)};
  answers[kReadPublicKey] = GetParam().readPublicKey;
  answers[kGenerate] = GetParam().generate;
  answers[kSendKeyPrefix] = GetParam().sendKey;
  EXPECT_EQ(MSP::NegotiateSM(key), keydevice::SM_PLAIN);
  EXPECT_EQ(key->smState, keydevice::SM_PLAIN);
  // A fallback must leave nothing in the cache.
  EXPECT_EQ(CachedSessionKey(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SmFallsBackToPlain,
    ::testing::Values(
        PlainOutcome{"PublicKeyRefused", {Status(0x6982)}, {}, {}},
        PlainOutcome{"GenerationRefused", {Status(0x6A82)}, {Status(0x6985)}, {}},
        PlainOutcome{"StillNoKeyPair", {Status(0x6A82), Status(0x6A82)}, {Status(0x9000)}, {}},
        PlainOutcome{"SessionKeyRefused", {PublicKey()}, {}, {Status(0x6A80)}},
        PlainOutcome{"PublicKeyTooShort", {Answer("0080AABBCC9000")}, {}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace apdu_test
