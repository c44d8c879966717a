// The module's logic over a fake key layer: slots, token information,
// objects and their attributes, C_FindObjects templates, login state and
// what C_Sign accepts and hands to the key.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testrig/pkcs11/SignInput.h"
#include "testrig/pkcs11/TokenObjects.h"
#include "tests/pkcs11/FakeKeys.h"

namespace zuveda::test {
namespace {

constexpr char kPin[] = "a1b2c3";

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes BnBytes(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

class ModuleLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    rsa_ = MakeKey("rsa", 1024);
    sm2_ = MakeKey("sm2");
    rsaCertificate_ = MakeCertificate(rsa_.get(), "RSA Customer", "4E01");
    sm2Certificate_ = MakeCertificate(sm2_.get(), "SM2 Customer", "009C41");
    FakeKey key;
    key.key = PluggedKey{"\\\\?\\hid#key-one", "Cobaltrix Key 1.2", "2026000001"};
    key.containers = {
        Container{"RSA-C", {ContainerKey{KeySpec::Exchange, KeyAlgorithm::Rsa, 1024, rsaCertificate_}}},
        Container{"SM2-C", {ContainerKey{KeySpec::Signature, KeyAlgorithm::Sm2, 256, sm2Certificate_}}},
        // A key pair still waiting for its certificate shows nothing.
        Container{"PENDING", {ContainerKey{KeySpec::Exchange, KeyAlgorithm::Rsa, 1024, {}}}},
    };
    key.signers["RSA-C"] = rsa_.get();
    keys_.keys.push_back(key);
    installed_ = std::make_unique<FakeKeysInstalled>(&keys_);
    ASSERT_EQ(C_GetFunctionList(&f_), CKR_OK);
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
  }
  void TearDown() override {
    EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    installed_.reset();
  }

  std::vector<CK_SLOT_ID> Slots(bool present) {
    CK_ULONG count = 0;
    EXPECT_EQ(f_->C_GetSlotList(present ? CK_TRUE : CK_FALSE, nullptr, &count), CKR_OK);
    std::vector<CK_SLOT_ID> ids(count);
    EXPECT_EQ(f_->C_GetSlotList(present ? CK_TRUE : CK_FALSE, ids.data(), &count), CKR_OK);
    ids.resize(count);
    return ids;
  }
  CK_SESSION_HANDLE Open() {
    const std::vector<CK_SLOT_ID> ids = Slots(true);
    EXPECT_FALSE(ids.empty());
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(f_->C_OpenSession(ids.empty() ? 0 : ids[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    return session;
  }
  CK_RV Login(CK_SESSION_HANDLE session) {
    return f_->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kPin)),
                       std::strlen(kPin));
  }
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> attributes) {
    EXPECT_EQ(f_->C_FindObjectsInit(session, attributes.data(), attributes.size()), CKR_OK);
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE batch[2];
    CK_ULONG count = 0;
    // Two at a time, so that a search continues where it stopped.
    while (f_->C_FindObjects(session, batch, 2, &count) == CKR_OK && count > 0)
      found.insert(found.end(), batch, batch + count);
    EXPECT_EQ(f_->C_FindObjectsFinal(session), CKR_OK);
    return found;
  }
  Bytes Attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (f_->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return {};
    Bytes value(a.ulValueLen);
    a.pValue = value.data();
    EXPECT_EQ(f_->C_GetAttributeValue(session, object, &a, 1), CKR_OK);
    return value;
  }
  CK_OBJECT_HANDLE One(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass, const std::string& label) {
    std::vector<CK_ATTRIBUTE> t{{CKA_CLASS, &objectClass, sizeof objectClass},
                                {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
    const auto found = Find(session, t);
    EXPECT_EQ(found.size(), 1u) << label;
    return found.empty() ? 0 : found[0];
  }

  FakeKeys keys_;
  std::unique_ptr<FakeKeysInstalled> installed_;
  CK_FUNCTION_LIST_PTR f_ = nullptr;
  Pkey rsa_, sm2_;
  Bytes rsaCertificate_, sm2Certificate_;
};

TEST_F(ModuleLogic, TokenInformationIsTheKeysIdentityPaddedWithSpaces) {
  const auto ids = Slots(true);
  ASSERT_EQ(ids.size(), 1u);
  CK_TOKEN_INFO info;
  ASSERT_EQ(f_->C_GetTokenInfo(ids[0], &info), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 32), "Cobaltrix Key 1.2               ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.serialNumber), 16), "2026000001      ");
  EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED));
  CK_MECHANISM_TYPE mechanisms[4];
  CK_ULONG count = 4;
  ASSERT_EQ(f_->C_GetMechanismList(ids[0], mechanisms, &count), CKR_OK);
  // RSA-PSS is not offered: the key has no such primitive.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(mechanisms[0], static_cast<CK_MECHANISM_TYPE>(CKM_RSA_PKCS));
}

TEST_F(ModuleLogic, OneSlotPerPluggedKeyAndAKeepsItsSlot) {
  FakeKey second = keys_.keys[0];
  second.key = PluggedKey{"\\\\?\\hid#key-two", "Second Key", "2026000002"};
  keys_.keys.push_back(second);
  EXPECT_EQ(Slots(true), (std::vector<CK_SLOT_ID>{1, 2}));
  keys_.keys[0].plugged = false;
  EXPECT_EQ(Slots(true), (std::vector<CK_SLOT_ID>{2}));
  EXPECT_EQ(Slots(false), (std::vector<CK_SLOT_ID>{1, 2}));
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(f_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  CK_TOKEN_INFO info;
  EXPECT_EQ(f_->C_GetTokenInfo(1, &info), CKR_TOKEN_NOT_PRESENT);
  keys_.keys[0].plugged = true;
  EXPECT_EQ(Slots(true), (std::vector<CK_SLOT_ID>{1, 2}));
  ASSERT_EQ(f_->C_GetTokenInfo(2, &info), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 10), "Second Key");
}

TEST_F(ModuleLogic, CertificateObjectRepeatsTheFieldsOfItsDer) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE certificate = One(session, CKO_CERTIFICATE, "RSA-C");
  const Certificate parsed = Parse(rsaCertificate_);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(Attribute(session, certificate, CKA_VALUE), rsaCertificate_);
  EXPECT_EQ(Attribute(session, certificate, CKA_SUBJECT), NameDer(X509_get_subject_name(parsed.get())));
  EXPECT_EQ(Attribute(session, certificate, CKA_ISSUER), NameDer(X509_get_issuer_name(parsed.get())));
  EXPECT_NE(Attribute(session, certificate, CKA_ISSUER), Attribute(session, certificate, CKA_SUBJECT));
  EXPECT_EQ(Attribute(session, certificate, CKA_SERIAL_NUMBER), IntegerDer(X509_get0_serialNumber(parsed.get())));

  ASSERT_EQ(Login(session), CKR_OK);
  const CK_OBJECT_HANDLE key = One(session, CKO_PRIVATE_KEY, "RSA-C");
  EXPECT_EQ(Attribute(session, key, CKA_ID), Attribute(session, certificate, CKA_ID));
  EXPECT_EQ(Attribute(session, key, CKA_MODULUS), BnBytes(rsa_.get(), OSSL_PKEY_PARAM_RSA_N));
  EXPECT_EQ(Attribute(session, key, CKA_PUBLIC_EXPONENT), BnBytes(rsa_.get(), OSSL_PKEY_PARAM_RSA_E));
  const CK_OBJECT_HANDLE sm2 = One(session, CKO_PRIVATE_KEY, "SM2-C");
  CK_KEY_TYPE type = 0;
  CK_BBOOL sign = CK_TRUE;
  CK_ATTRIBUTE a[] = {{CKA_KEY_TYPE, &type, sizeof type}, {CKA_SIGN, &sign, sizeof sign}};
  ASSERT_EQ(f_->C_GetAttributeValue(session, sm2, a, 2), CKR_OK);
  EXPECT_EQ(type, kKeyTypeSm2);
  EXPECT_EQ(sign, CK_FALSE);
}

struct FindCase {
  const char* name;
  bool loggedIn;
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> attributes;
  std::size_t expected;
};

Bytes UlongBytes(CK_ULONG v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST_F(ModuleLogic, FindObjectsMatchesEveryAttributeOfTheTemplate) {
  const FindCase cases[] = {
      {"everything, logged out", false, {}, 2},
      {"everything, logged in", true, {}, 4},
      {"certificates", false, {{CKA_CLASS, UlongBytes(CKO_CERTIFICATE)}}, 2},
      {"private keys, logged out", false, {{CKA_CLASS, UlongBytes(CKO_PRIVATE_KEY)}}, 0},
      {"private keys, logged in", true, {{CKA_CLASS, UlongBytes(CKO_PRIVATE_KEY)}}, 2},
      {"a container's objects", true, {{CKA_LABEL, Text("RSA-C")}}, 2},
      {"a container's certificate", true, {{CKA_LABEL, Text("RSA-C")}, {CKA_CLASS, UlongBytes(CKO_CERTIFICATE)}}, 1},
      {"RSA keys", true, {{CKA_KEY_TYPE, UlongBytes(CKK_RSA)}}, 1},
      {"a label's prefix", true, {{CKA_LABEL, Text("RSA")}}, 0},
      {"a longer label", true, {{CKA_LABEL, Text("RSA-C2")}}, 0},
      {"a container without certificate", true, {{CKA_LABEL, Text("PENDING")}}, 0},
      {"an attribute no object has", true, {{CKA_PRIME_1, Text("x")}}, 0},
      {"an attribute only keys have, logged out", false, {{CKA_SIGN, Bytes{CK_TRUE}}}, 0},
  };
  for (const FindCase& c : cases) {
    const CK_SESSION_HANDLE session = Open();
    if (c.loggedIn) ASSERT_EQ(Login(session), CKR_OK) << c.name;
    std::vector<CK_ATTRIBUTE> t;
    std::vector<Bytes> values;
    values.reserve(c.attributes.size());
    for (const auto& [type, value] : c.attributes) {
      values.push_back(value);
      t.push_back(CK_ATTRIBUTE{type, values.back().data(), values.back().size()});
    }
    EXPECT_EQ(Find(session, t).size(), c.expected) << c.name;
    EXPECT_EQ(f_->C_CloseSession(session), CKR_OK);
  }
}

TEST_F(ModuleLogic, GetAttributeValueFollowsTheStandardsRules) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE certificate = One(session, CKO_CERTIFICATE, "RSA-C");
  char label[3];
  CK_OBJECT_CLASS objectClass = 0;
  CK_ATTRIBUTE a[] = {{CKA_LABEL, label, sizeof label},
                      {CKA_CLASS, &objectClass, sizeof objectClass},
                      {CKA_MODULUS, nullptr, 0}};
  // The label does not fit, the class does, a certificate has no modulus:
  // type invalid wins, and every entry says what it can.
  EXPECT_EQ(f_->C_GetAttributeValue(session, certificate, a, 3), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(a[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(a[1].ulValueLen, sizeof objectClass);
  EXPECT_EQ(objectClass, static_cast<CK_OBJECT_CLASS>(CKO_CERTIFICATE));
  EXPECT_EQ(a[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  a[0].ulValueLen = sizeof label;
  EXPECT_EQ(f_->C_GetAttributeValue(session, certificate, a, 1), CKR_BUFFER_TOO_SMALL);
  a[0].pValue = nullptr;
  EXPECT_EQ(f_->C_GetAttributeValue(session, certificate, a, 1), CKR_OK);
  EXPECT_EQ(a[0].ulValueLen, 5u);

  // A private key's handle means nothing before login.
  ASSERT_EQ(Login(session), CKR_OK);
  const CK_OBJECT_HANDLE key = One(session, CKO_PRIVATE_KEY, "RSA-C");
  ASSERT_EQ(f_->C_Logout(session), CKR_OK);
  EXPECT_EQ(f_->C_GetAttributeValue(session, key, a + 1, 1), CKR_OBJECT_HANDLE_INVALID);
}

struct LoginCase {
  const char* name;
  std::uint32_t keyAnswer;
  std::size_t pinLength;
  CK_RV expected;
  int verifies;
};

TEST_F(ModuleLogic, LoginIsTheKeysVerifyAndItsAnswerMapped) {
  const LoginCase cases[] = {
      {"right PIN", 0, 6, CKR_OK, 1},
      {"wrong PIN, tries left", 0x63C4, 6, CKR_PIN_INCORRECT, 1},
      {"wrong PIN, last try gone", 0x63C0, 6, CKR_PIN_LOCKED, 1},
      {"PIN blocked", 0x6983, 6, CKR_PIN_LOCKED, 1},
      {"key gone", kKeyGone, 6, CKR_DEVICE_REMOVED, 1},
      {"key lock not had", kKeyLockTimeout, 6, CKR_DEVICE_ERROR, 1},
      {"empty PIN", 0, 0, CKR_PIN_LEN_RANGE, 0},
      {"PIN too long for the key", 0, 129, CKR_PIN_LEN_RANGE, 0},
  };
  for (const LoginCase& c : cases) {
    keys_.keys[0].verifyResult = c.keyAnswer;
    keys_.verifyCalls = 0;
    const CK_SESSION_HANDLE session = Open();
    std::string pin(c.pinLength, '7');
    EXPECT_EQ(f_->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()), c.expected)
        << c.name;
    EXPECT_EQ(keys_.verifyCalls, c.verifies) << c.name;
    CK_SESSION_INFO info;
    if (f_->C_GetSessionInfo(session, &info) == CKR_OK)
      EXPECT_EQ(info.state, c.expected == CKR_OK ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION) << c.name;
    f_->C_CloseSession(session);
  }
}

TEST_F(ModuleLogic, LoginLastsWhileTheTokenHasASession) {
  const CK_SESSION_HANDLE first = Open();
  const CK_SESSION_HANDLE second = Open();
  ASSERT_EQ(Login(first), CKR_OK);
  EXPECT_EQ(keys_.lastPin, kPin);
  EXPECT_EQ(Login(second), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(keys_.verifyCalls, 1);
  EXPECT_EQ(f_->C_Login(first, CKU_SO, nullptr, 0), CKR_USER_TYPE_INVALID);
  // The login belongs to the token: the other session sees the keys.
  EXPECT_EQ(Find(second, {}).size(), 4u);
  ASSERT_EQ(f_->C_CloseSession(first), CKR_OK);
  EXPECT_EQ(Find(second, {}).size(), 4u);
  ASSERT_EQ(f_->C_CloseSession(second), CKR_OK);
  const CK_SESSION_HANDLE third = Open();
  EXPECT_EQ(Find(third, {}).size(), 2u);
  EXPECT_EQ(f_->C_Logout(third), CKR_USER_NOT_LOGGED_IN);
}

struct InputCase {
  const char* name;
  Bytes data;
  CK_RV expected;
  std::uint32_t hash;
};

TEST(SignInputTest, OnlyDigestInfosOfTheKeysHashesPass) {
  const Bytes d16(16, 0xA1), d20(20, 0xB2), d32(32, 0xC3), d48(48, 0xD4);
  Bytes tls36 = d16;
  tls36.insert(tls36.end(), d20.begin(), d20.end());
  const InputCase cases[] = {
      {"SHA-256 DigestInfo", DigestInfo(EVP_sha256(), d32, true), CKR_OK, kHashSha256},
      {"SHA-1 DigestInfo", DigestInfo(EVP_sha1(), d20, true), CKR_OK, kHashSha1},
      {"MD5 DigestInfo", DigestInfo(EVP_md5(), d16, true), CKR_OK, kHashMd5},
      {"SHA-256 DigestInfo without NULL parameters", DigestInfo(EVP_sha256(), d32, false), CKR_DATA_INVALID, 0},
      {"SHA-384 DigestInfo", DigestInfo(EVP_sha384(), d48, true), CKR_DATA_INVALID, 0},
      {"SHA-256 DigestInfo of a short digest", DigestInfo(EVP_sha256(), d20, true), CKR_DATA_INVALID, 0},
      {"TLS 1.1 MD5+SHA-1", tls36, CKR_DATA_INVALID, 0},
      {"bare SHA-256 digest", d32, CKR_DATA_INVALID, 0},
      {"empty", {}, CKR_DATA_LEN_RANGE, 0},
      {"longer than a 1024-bit modulus pads", Bytes(118, 0x30), CKR_DATA_LEN_RANGE, 0},
  };
  for (const InputCase& c : cases) {
    const SignInput input = ReadSignInput(c.data.data(), c.data.size(), 128);
    EXPECT_EQ(input.result, c.expected) << c.name;
    EXPECT_EQ(input.hashAlgorithm, c.hash) << c.name;
    if (c.expected == CKR_OK)
      EXPECT_EQ(input.digest, Bytes(c.data.end() - input.digest.size(), c.data.end())) << c.name;
  }
}

TEST_F(ModuleLogic, SignHandsTheDigestAndPinToTheKeyAndReturnsItsSignature) {
  const CK_SESSION_HANDLE session = Open();
  const CK_OBJECT_HANDLE certificate = One(session, CKO_CERTIFICATE, "RSA-C");
  CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, certificate), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session), CKR_OK);
  const CK_OBJECT_HANDLE key = One(session, CKO_PRIVATE_KEY, "RSA-C");
  const CK_OBJECT_HANDLE sm2 = One(session, CKO_PRIVATE_KEY, "SM2-C");
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, certificate), CKR_KEY_TYPE_INCONSISTENT);
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, sm2), CKR_KEY_FUNCTION_NOT_PERMITTED);
  CK_MECHANISM pss{CKM_RSA_PKCS_PSS, nullptr, 0};
  EXPECT_EQ(f_->C_SignInit(session, &pss, key), CKR_MECHANISM_INVALID);

  const Bytes digest = Sha256("Payment order 2026-0042");
  Bytes data = Sha256DigestInfo(digest);
  ASSERT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_OK);
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_OPERATION_ACTIVE);
  CK_ULONG length = 0;
  ASSERT_EQ(f_->C_Sign(session, data.data(), data.size(), nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 128u);
  Bytes signature(length - 1);
  length = signature.size();
  EXPECT_EQ(f_->C_Sign(session, data.data(), data.size(), signature.data(), &length), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(keys_.signCalls, 0);
  signature.resize(length);
  ASSERT_EQ(f_->C_Sign(session, data.data(), data.size(), signature.data(), &length), CKR_OK);
  EXPECT_EQ(keys_.lastHash, kHashSha256);
  EXPECT_EQ(keys_.lastDigest, digest);
  EXPECT_EQ(keys_.lastPin, kPin);
  EXPECT_TRUE(VerifySha256(rsa_.get(), digest, signature));
  EXPECT_EQ(f_->C_Sign(session, data.data(), data.size(), signature.data(), &length), CKR_OPERATION_NOT_INITIALIZED);

  // Input the key cannot sign never reaches it.
  const int calls = keys_.signCalls;
  Bytes tls(36, 0x11);
  ASSERT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_OK);
  EXPECT_EQ(f_->C_Sign(session, tls.data(), tls.size(), signature.data(), &length), CKR_DATA_INVALID);
  EXPECT_EQ(keys_.signCalls, calls);

  // A key pulled out between login and signature.
  keys_.keys[0].plugged = false;
  ASSERT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_OK);
  EXPECT_EQ(f_->C_Sign(session, data.data(), data.size(), signature.data(), &length), CKR_DEVICE_REMOVED);
  EXPECT_EQ(f_->C_SignInit(session, &pkcs1, key), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
}  // namespace zuveda::test
