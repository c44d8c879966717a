// The module over the product's key layer and keysimd, natively: the slots
// follow keysimd's plugged keys, the token shows the key's identity and its
// containers, C_Login is the key's VERIFY (its counter moves on a wrong
// PIN), and C_Sign's signature verifies with OpenSSL against the
// certificate the token shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"
#include "testrig/pkcs11/KeyDeviceBackend.h"
#include "testrig/pkcs11/Module.h"
#include "tests/pkcs11/TestCertificates.h"

namespace zuveda::test {
namespace {

constexpr char kBench[] = "pkcs11_module";
constexpr char kRightPin[] = "a1b2c3";  // the personalised profile's user PIN

// The token's serial field: the key's serial, its last 16 characters when
// longer, padded with spaces.
std::string TokenSerial(const CK_TOKEN_INFO& info) {
  return std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
}
std::string Tail16(const std::string& serial) {
  std::string tail = serial.size() > 16 ? serial.substr(serial.size() - 16) : serial;
  return tail + std::string(16 - tail.size(), ' ');
}

class KeysimModule : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KEYSIM_BENCH", kBench, 1);
    setenv("KEYSIM_SLEEP_SCALE", "0", 1);
    std::uint16_t port = 0;
    ASSERT_TRUE(keysim::client::PortFromEnvironment(&port)) << "KEYSIM_PORT_FILE names no keysimd";
    ASSERT_TRUE(control_.Connect(port, kBench));
    ASSERT_TRUE(control_.Reset());
    key_ = AddKey();
    Csp("ADD " + key_ + " RSA-C kx rsa 2048 subject=C=CN/O=QJBANK/CN=RSA%20Customer serial=4E01");
    Csp("ADD " + key_ + " SM2-C sig sm2 256 subject=C=CN/O=QJBANK/CN=SM2%20Customer");
    BackendHooks hooks;
    hooks.attach = AttachKeyDeviceBackend;
    hooks.detach = DetachKeyDeviceBackend;
    SetBackendHooks(hooks);
    ASSERT_EQ(C_GetFunctionList(&f_), CKR_OK);
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
  }
  void TearDown() override {
    if (f_) EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    SetBackendHooks(BackendHooks{});
  }

  std::string AddKey() {
    std::string id;
    EXPECT_TRUE(control_.AddKey("personalised", "hid", {}, &id)) << control_.LastMessage();
    return id;
  }
  std::string Csp(const std::string& request) {
    std::string reply;
    EXPECT_TRUE(control_.Command("CSP " + request, &reply)) << request << ": " << control_.LastMessage();
    return reply;
  }
  int TriesLeft() { return std::atoi(Csp("TRIES " + key_).c_str()); }
  std::string Serial(const std::string& id) {
    std::vector<keysim::client::KeyLine> lines;
    EXPECT_TRUE(control_.Keys(&lines));
    for (const auto& line : lines)
      if (line.id == id) return line.serialNumber;
    return {};
  }
  std::vector<CK_SLOT_ID> Slots() {
    CK_ULONG count = 0;
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    std::vector<CK_SLOT_ID> ids(count);
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, ids.data(), &count), CKR_OK);
    ids.resize(count);
    return ids;
  }
  CK_OBJECT_HANDLE FindOne(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass, const char* label) {
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                        {CKA_LABEL, const_cast<char*>(label), std::strlen(label)}};
    CK_OBJECT_HANDLE found[2] = {};
    CK_ULONG count = 0;
    EXPECT_EQ(f_->C_FindObjectsInit(session, t, 2), CKR_OK);
    EXPECT_EQ(f_->C_FindObjects(session, found, 2, &count), CKR_OK);
    EXPECT_EQ(f_->C_FindObjectsFinal(session), CKR_OK);
    EXPECT_EQ(count, 1u) << label;
    return found[0];
  }
  Bytes Value(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a{type, nullptr, 0};
    EXPECT_EQ(f_->C_GetAttributeValue(session, object, &a, 1), CKR_OK);
    Bytes value(a.ulValueLen);
    a.pValue = value.data();
    EXPECT_EQ(f_->C_GetAttributeValue(session, object, &a, 1), CKR_OK);
    return value;
  }
  CK_RV Login(CK_SESSION_HANDLE session, const std::string& pin) {
    return f_->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                       pin.size());
  }

  keysim::client::ControlClient control_;
  std::string key_;
  CK_FUNCTION_LIST_PTR f_ = nullptr;
};

TEST_F(KeysimModule, TokenShowsTheKeysIdentityAndContainers) {
  const auto slots = Slots();
  ASSERT_EQ(slots.size(), 1u);
  CK_TOKEN_INFO info;
  ASSERT_EQ(f_->C_GetTokenInfo(slots[0], &info), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 32), "Cobaltrix Key 1.2               ");
  const std::string serial = Serial(key_);
  ASSERT_FALSE(serial.empty());
  EXPECT_EQ(TokenSerial(info), Tail16(serial));

  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(f_->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
  const Bytes rsa = Value(session, FindOne(session, CKO_CERTIFICATE, "RSA-C"), CKA_VALUE);
  Bytes stored;
  ASSERT_TRUE(keysim::wire::Unhex(Csp("GETCERT " + key_ + " RSA-C kx"), &stored));
  EXPECT_EQ(rsa, stored);
  const Bytes sm2 = Value(session, FindOne(session, CKO_CERTIFICATE, "SM2-C"), CKA_VALUE);
  ASSERT_TRUE(keysim::wire::Unhex(Csp("GETCERT " + key_ + " SM2-C sig"), &stored));
  EXPECT_EQ(sm2, stored);
}

TEST_F(KeysimModule, WrongPinCountsOnTheKeyAndTheRightOneSigns) {
  const auto slots = Slots();
  ASSERT_EQ(slots.size(), 1u);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(f_->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
  const int before = TriesLeft();
  ASSERT_GT(before, 1);
  EXPECT_EQ(Login(session, "999999"), CKR_PIN_INCORRECT);
  EXPECT_EQ(TriesLeft(), before - 1);
  ASSERT_EQ(Login(session, kRightPin), CKR_OK);
  EXPECT_EQ(TriesLeft(), before);

  const CK_OBJECT_HANDLE key = FindOne(session, CKO_PRIVATE_KEY, "RSA-C");
  const Bytes der = Value(session, FindOne(session, CKO_CERTIFICATE, "RSA-C"), CKA_VALUE);
  const Certificate certificate = Parse(der);
  ASSERT_TRUE(certificate);
  const Bytes digest = Sha256("sign-in challenge");
  Bytes data = Sha256DigestInfo(digest);
  CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_OK);
  Bytes signature(256);
  CK_ULONG length = signature.size();
  ASSERT_EQ(f_->C_Sign(session, data.data(), data.size(), signature.data(), &length), CKR_OK);
  ASSERT_EQ(length, 256u);
  EXPECT_TRUE(VerifySha256(X509_get0_pubkey(certificate.get()), digest, signature));
}

TEST_F(KeysimModule, SlotsFollowPluggedKeys) {
  const std::string second = AddKey();
  auto slots = Slots();
  ASSERT_EQ(slots.size(), 2u);
  CK_TOKEN_INFO a, b;
  ASSERT_EQ(f_->C_GetTokenInfo(slots[0], &a), CKR_OK);
  ASSERT_EQ(f_->C_GetTokenInfo(slots[1], &b), CKR_OK);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a.serialNumber), 16),
            std::string(reinterpret_cast<char*>(b.serialNumber), 16));

  CK_SESSION_HANDLE session = 0;
  CK_SLOT_ID first = 0;
  for (CK_SLOT_ID id : slots) {
    CK_TOKEN_INFO info;
    ASSERT_EQ(f_->C_GetTokenInfo(id, &info), CKR_OK);
    if (TokenSerial(info) == Tail16(Serial(key_))) first = id;
  }
  ASSERT_NE(first, 0u);
  ASSERT_EQ(f_->C_OpenSession(first, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
  ASSERT_EQ(Login(session, kRightPin), CKR_OK);
  const CK_OBJECT_HANDLE key = FindOne(session, CKO_PRIVATE_KEY, "RSA-C");
  ASSERT_TRUE(control_.Unplug(key_));
  slots = Slots();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_NE(slots[0], first);
  CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_DEVICE_REMOVED);
}

}  // namespace
}  // namespace zuveda::test
