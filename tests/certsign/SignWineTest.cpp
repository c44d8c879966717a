// CryptSign, PerformanceCryptSign and GetParam through SignBridge.dll under
// Wine, against keysimd's key and the stand-in CSP. Each signature is
// written under CERTSIGN_OUT_DIR for OpenSSL (verify_signatures.sh); the
// tests here check what crypt32 and the key report, and that the CSP holds
// no handle after any flow.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CspBench.h"
#include "tests/signbridge/SignBridgeLibrary.h"
#include "tests/signbridge/UmLog.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kData = [] {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
  return data;
}();

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SignBridgeOnKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bench of the test's own: tests may run in parallel processes.
    benchName_ = TestBenchName();
    ASSERT_TRUE(bench_.Open(benchName_)) << "keysimd";
    key_ = bench_.AddKey();
    ASSERT_FALSE(key_.empty());
    ASSERT_TRUE(library_.Load());
    ASSERT_EQ(OpenCspHandles(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(OpenCspHandles(), 0) << "the flow left CSP handles open";
    library_.Unload();
  }

  void Add(const std::string& container, const std::string& spec, const std::string& algorithm, int bits,
           const std::string& options = "") {
    ASSERT_EQ(bench_.Csp("ADD " + key_ + " " + container + " " + spec + " " + algorithm + " " + std::to_string(bits) +
                         (options.empty() ? "" : " " + options)),
              "");
  }

  // 0 and the DER, or the result code.
  unsigned Sign(int keyType, int hash, Bytes* der, const char* pin = nullptr, int certType = 3) {
    char* text = nullptr;
    unsigned length = 0;
    const unsigned result =
        pin ? library_.PerformanceCryptSign(pin, keyType, hash, certType, kData.data(), static_cast<unsigned>(kData.size()),
                                            &text, &length)
            : library_.CryptSign(keyType, hash, certType, kData.data(), static_cast<unsigned>(kData.size()), &text,
                                 &length);
    if (result == 0) {
      EXPECT_EQ(std::string(text).size(), length);
      EXPECT_EQ(std::string(text).find_first_of("\r\n"), std::string::npos);
      *der = Base64Bytes(text, length);
      library_.FreeMemory(text);
    }
    return result;
  }

  // The signature, data and container certificate for OpenSSL.
  void Keep(const std::string& name, const std::string& kind, const Bytes& der, const Bytes& certificate) {
    const std::string base = std::string(CERTSIGN_OUT_DIR) + "\\" + name;
    CreateDirectoryA(CERTSIGN_OUT_DIR, nullptr);
    WriteFile(base + "." + kind + ".p7s", der);
    WriteFile(base + ".data", kData);
    WriteFile(base + ".cer", certificate);
  }

  CspBench bench_;
  std::string benchName_;
  std::string key_;
  SignBridgeLibrary library_;
};

struct SignCase {
  const char* name;
  int keyType;
  int hash;
  const char* algorithm;
  int bits;
};

TEST_F(SignBridgeOnKey, EveryHashSignsAndKeepsTheContainersCertificate) {
  const SignCase cases[] = {
      {"rsa1024_sha1", 0, 257, "rsa", 1024},   {"rsa1024_md5", 0, 258, "rsa", 1024},
      {"rsa1024_sha256", 0, 261, "rsa", 1024}, {"rsa2048_sha1", 1, 257, "rsa", 2048},
      {"rsa2048_md5", 1, 258, "rsa", 2048},    {"rsa2048_sha256", 1, 261, "rsa", 2048},
      {"sm2_sm3", 2, 259, "sm2", 256},
  };
  for (const SignCase& c : cases) {
    ASSERT_TRUE(bench_.Open(benchName_));
    key_ = bench_.AddKey();
    Add("c", "sig", c.algorithm, c.bits);
    Bytes der;
    ASSERT_EQ(Sign(c.keyType, c.hash, &der), 0u) << c.name;
    const Bytes certificate = bench_.Certificate(key_, "c", "sig");
    EXPECT_TRUE(Contains(der, certificate)) << c.name;
    Keep(c.name, c.bits == 256 ? "sm2" : "rsa", der, certificate);
    EXPECT_EQ(OpenCspHandles(), 0) << c.name;
  }
}

struct SearchCase {
  const char* name;
  std::vector<std::string> containers;  // "NAME SPEC ALG BITS [options]"
  int keyType;
  int hash;
  unsigned expected;
  const char* signer;  // container whose certificate signs
  const char* signerSpec;
};

TEST_F(SignBridgeOnKey, SigningSearchTable) {
  const SearchCase cases[] = {
      {"container without certificate before one with it", {"a sig rsa 1024 cert=none", "b sig rsa 1024"}, 0, 257, 0,
       "b", "sig"},
      {"key-exchange fallback", {"a kx rsa 1024"}, 0, 261, 0, "a", "kx"},
      {"key type 0 signs with a 2048-bit key", {"a sig rsa 2048"}, 0, 261, 0, "a", "sig"},
      {"SM2 as key-exchange key signs SM3", {"a kx sm2 256"}, 2, 259, 0, "a", "kx"},
      {"RSA without certificate and SM2 with one, SHA-1", {"a sig rsa 1024 cert=none", "b sig sm2 256"}, 0, 257, 6001,
       "", ""},
      {"SM3 with RSA containers only", {"a sig rsa 1024"}, 2, 259, 6001, "", ""},
      {"no container", {}, 0, 257, 6001, "", ""},
  };
  for (const SearchCase& c : cases) {
    ASSERT_TRUE(bench_.Open(benchName_));
    key_ = bench_.AddKey();
    for (const std::string& container : c.containers) ASSERT_EQ(bench_.Csp("ADD " + key_ + " " + container), "") << c.name;
    Bytes der;
    EXPECT_EQ(Sign(c.keyType, c.hash, &der), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_TRUE(Contains(der, bench_.Certificate(key_, c.signer, c.signerSpec))) << c.name;
    }
    EXPECT_EQ(OpenCspHandles(), 0) << c.name;
  }
}

struct FailureCase {
  const char* name;
  std::string setUp;  // CSP request on the key
  unsigned inner;     // in the log
};

TEST_F(SignBridgeOnKey, CspFailuresReachTheLogAndTheCallerGets6001) {
  const FailureCase cases[] = {
      {"signing refused", "FAULT %k CPSignHash 80090020", 0x80090020},
      {"hash refused", "FAULT %k CPCreateHash 80090008", 0x80090008},
      {"enumeration fails", "FAULT %k CPGetProvParam 80100017", 0x80100017},
      {"prompt cancelled", "PROMPT %k cancel", 0x8010006E},
  };
  umlog::SwitchOn();
  for (const FailureCase& c : cases) {
    ASSERT_TRUE(bench_.Open(benchName_));
    key_ = bench_.AddKey();
    Add("a", "sig", "rsa", 1024);
    std::string request = c.setUp;
    request.replace(request.find("%k"), 2, key_);
    ASSERT_EQ(bench_.Csp(request), "") << c.name;
    DeleteFileA(umlog::kFile);
    Bytes der;
    EXPECT_EQ(Sign(0, 257, &der), 6001u) << c.name;
    char line[64];
    std::snprintf(line, sizeof line, "CryptSign KSignDetach nRet=%x", c.inner);
    const auto messages = umlog::Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << c.name;
    EXPECT_EQ(OpenCspHandles(), 0) << c.name;
  }
  umlog::SwitchOff();
}

TEST_F(SignBridgeOnKey, PerformanceCryptSignPinGoesToTheKey) {
  Add("a", "sig", "rsa", 2048);
  const int tries = bench_.TriesLeft(key_);
  ASSERT_GT(tries, 1);
  Bytes der;
  ASSERT_EQ(Sign(1, 261, &der, "a1b2c3"), 0u);
  Keep("performance_rsa2048_sha256", "rsa", der, bench_.Certificate(key_, "a", "sig"));
  EXPECT_EQ(bench_.TriesLeft(key_), tries);
  EXPECT_EQ(Sign(1, 261, &der, "999999"), 6001u);
  EXPECT_EQ(bench_.TriesLeft(key_), tries - 1);
  // The right PIN resets the counter; the prompt is not asked.
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " cancel"), "");
  EXPECT_EQ(Sign(1, 261, &der, "a1b2c3"), 0u);
  EXPECT_EQ(bench_.TriesLeft(key_), tries);
}

TEST_F(SignBridgeOnKey, WrongPinAtThePromptMovesTheCounter) {
  Add("a", "sig", "sm2", 256);
  const int tries = bench_.TriesLeft(key_);
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " wrong"), "");
  Bytes der;
  EXPECT_EQ(Sign(2, 259, &der), 6001u);
  EXPECT_EQ(bench_.TriesLeft(key_), tries - 1);
}

TEST_F(SignBridgeOnKey, BlockedKeyRefusesEveryPin) {
  ASSERT_TRUE(bench_.Open(benchName_));
  key_ = bench_.AddKey("locked-pin");
  Add("a", "sig", "rsa", 1024);
  Bytes der;
  EXPECT_EQ(Sign(0, 257, &der, "a1b2c3"), 6001u);
  EXPECT_EQ(Sign(0, 257, &der), 6001u);
  EXPECT_EQ(bench_.TriesLeft(key_), 0);
}

// GetParam's certificate queries.
struct QueryCase {
  int index;
  int keyType;
  int certType;
  unsigned expected;
  std::string text;
  int reported;
};

class CertificateQueries : public SignBridgeOnKey {
 protected:
  void Query(const QueryCase& c) {
    char out[256];
    std::memset(out, '#', sizeof out);
    int length = sizeof out;
    EXPECT_EQ(library_.GetParam(c.index, c.keyType, 0, c.certType, out, &length), c.expected) << c.index;
    if (c.expected != 0) return;
    EXPECT_EQ(std::string(out), c.text) << c.index;
    EXPECT_EQ(length, c.reported) << c.index;
    EXPECT_EQ(OpenCspHandles(), 0) << c.index;
  }
};

TEST_F(CertificateQueries, FieldsOfACertificateWithSeveralAttributes) {
  Add("r", "sig", "rsa", 1024,
      "subject=C=CN/O=QJ%20Bank/OU=Unit%20A/OU=Unit%20B/CN=Zhang,%20San serial=009C41 "
      "notbefore=20240102030405Z notafter=20290315235959Z");
  const QueryCase cases[] = {
      {1, 0, 3, 0, "CN", 3},
      {2, 0, 3, 0, "QJ Bank", 8},
      {3, 0, 3, 0, "Unit A", 7},
      {4, 1, 3, 0, "Zhang, San", 11},
      {6, 0, 3, 0, "20290315", 9},
      {7, 0, 3, 0, "20240102", 9},
      {8, 0, 3, 0, "C=CN, O=QJ Bank, OU=Unit A, OU=Unit B, CN=\"Zhang, San\"", 55},
      {9, 0, 3, 0, "009C41", 6},
  };
  for (const QueryCase& c : cases) Query(c);
}

TEST_F(CertificateQueries, MissingAttributesGiveEmptyTexts) {
  Add("r", "sig", "rsa", 1024, "subject=CN=Only");
  for (int index : {1, 2, 3}) Query({index, 0, 3, 0, "", 1});
  Query({4, 0, 3, 0, "Only", 5});
}

TEST_F(CertificateQueries, SearchOutcomes) {
  Add("smkx", "kx", "sm2", 256, "subject=CN=GF");
  Add("rsakx", "kx", "rsa", 1024, "subject=CN=GR");
  Query({4, 2, 1, 3014, "", 0});  // kind 1: the SM2 key-exchange key is not a signing key
  Query({4, 2, 2, 0, "GF", 3});
  Query({4, 0, 3, 0, "GR", 3});   // kind 3 falls back to the key-exchange key
  ASSERT_EQ(bench_.Csp("BREAK " + key_ + " smkx params 8009000D"), "");
  Query({4, 2, 2, 0x8009000D, "", 0});
}

TEST_F(CertificateQueries, NoContainerNoKeyAndSmallBuffers) {
  Query({4, 0, 3, 3014, "", 0});
  Add("r", "sig", "rsa", 1024, "subject=CN=Alice");
  char out[16];
  int length = 5;
  EXPECT_EQ(library_.GetParam(4, 0, 0, 3, out, &length), 1113u);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(library_.GetParam(4, 0, 0, 3, out, &length), 0u);
  EXPECT_STREQ(out, "Alice");
  length = 2;  // index 9 needs room for the zero its length leaves out
  EXPECT_EQ(library_.GetParam(9, 0, 0, 3, out, &length), 1113u);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(library_.GetParam(9, 0, 0, 3, out, &length), 0u);
  EXPECT_STREQ(out, "01");
  EXPECT_EQ(length, 2);
  ASSERT_TRUE(bench_.Open(benchName_));
  Query({4, 0, 3, 1011, "", 0});  // no key at all
}

TEST_F(CertificateQueries, CertificateThePlatformCannotDecode) {
  Add("r", "sig", "rsa", 1024);
  ASSERT_EQ(bench_.Csp("CERT " + key_ + " r sig 3003020101"), "");
  const QueryCase cases[] = {
      {1, 0, 3, 4011, "", 0}, {2, 0, 3, 4021, "", 0}, {3, 0, 3, 4031, "", 0}, {4, 0, 3, 4041, "", 0},
      {6, 0, 3, 0, "00000000", 9}, {7, 0, 3, 0, "00000000", 9}, {8, 0, 3, 4021, "", 0}, {9, 0, 3, 4021, "", 0},
  };
  for (const QueryCase& c : cases) Query(c);
  Bytes der;
  EXPECT_EQ(Sign(0, 257, &der), 6001u);
}

}  // namespace
