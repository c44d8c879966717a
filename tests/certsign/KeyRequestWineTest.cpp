// GetParam index 5 through SignBridge.dll under Wine: key pairs made on
// keysimd's key by the stand-in CSP, requests left under
// CERTSIGN_OUT_DIR\requests for OpenSSL to decrypt and verify
// (verify_requests.sh), the edge cases checked here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CspBench.h"
#include "tests/signbridge/SignBridgeLibrary.h"

namespace {

class KeyRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.OpenForTest());
    key_ = bench_.AddKey();
    ASSERT_FALSE(key_.empty());
    ASSERT_TRUE(library_.Load());
  }
  void TearDown() override {
    EXPECT_EQ(OpenCspHandles(), 0);
    library_.Unload();
  }
  std::size_t Containers() {
    std::vector<std::string> names;
    bench_.Csp("LIST " + key_, &names);
    return names.size();
  }

  CspBench bench_;
  std::string key_;
  SignBridgeLibrary library_;
};

struct RequestCase {
  const char* name;
  int keyType, hash, certType;
};

TEST_F(KeyRequest, RequestsForEveryKindLeaveOneContainerEach) {
  const RequestCase cases[] = {{"rsa1024_sha1", 0, 257, 3},
                               {"rsa1024_md5", 0, 258, 3},
                               {"rsa2048_sha256", 1, 261, 3},
                               {"sm2_gm", 2, 259, 1},
                               {"sm2_gf", 2, 259, 2}};
  const std::string folder = std::string(CERTSIGN_OUT_DIR) + "\\requests";
  CreateDirectoryA(CERTSIGN_OUT_DIR, nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  std::size_t containers = 0;
  for (const RequestCase& c : cases) {
    std::vector<char> out(8192, '#');
    int length = static_cast<int>(out.size());
    ASSERT_EQ(library_.GetParam(5, c.keyType, c.hash, c.certType, out.data(), &length), 0u) << c.name;
    ASSERT_GT(length, 0);
    EXPECT_EQ(out[static_cast<std::size_t>(length)], '#') << "no zero byte after the text";
    EXPECT_EQ(length % 4, 0);
    EXPECT_EQ(Containers(), ++containers) << c.name;
    std::ofstream(folder + "\\" + c.name + ".txt", std::ios::binary).write(out.data(), length);
  }
}

TEST_F(KeyRequest, NullOutInfoAndSmallBuffers) {
  int length = 0;
  EXPECT_EQ(library_.GetParam(5, 0, 257, 3, nullptr, &length), 0u);
  EXPECT_GT(length, 0);
  EXPECT_EQ(Containers(), 1u);  // made all the same
  char small[8];
  int capacity = sizeof small;
  EXPECT_EQ(library_.GetParam(5, 0, 257, 3, small, &capacity), 1113u);
  EXPECT_EQ(capacity, length);  // the same key size gives the same text length
  EXPECT_EQ(Containers(), 2u);  // two calls, two containers
}

TEST_F(KeyRequest, PinOutcomesAndArguments) {
  char out[4096];
  int length = sizeof out;
  const int tries = bench_.TriesLeft(key_);
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " cancel"), "");
  EXPECT_EQ(library_.GetParam(5, 0, 257, 3, out, &length), 4051u);
  EXPECT_EQ(Containers(), 1u);  // the container stays
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " wrong"), "");
  length = sizeof out;
  EXPECT_EQ(library_.GetParam(5, 2, 259, 1, out, &length), 4052u);
  EXPECT_EQ(bench_.TriesLeft(key_), tries - 1);
  // Any other CSP failure during generation is 4053, not its own code.
  ASSERT_EQ(bench_.Csp("PROMPT " + key_ + " right"), "");
  ASSERT_EQ(bench_.Csp("FAULT " + key_ + " CPGenKey 80090020"), "");
  length = sizeof out;
  EXPECT_EQ(library_.GetParam(5, 1, 261, 3, out, &length), 4053u);
  ASSERT_EQ(bench_.Csp("FAULT " + key_ + " clear"), "");
  length = sizeof out;
  EXPECT_EQ(library_.GetParam(5, 2, 259, 3, out, &length), 1113u);
  EXPECT_EQ(library_.GetParam(5, 0, 257, 1, out, &length), 1113u);
  ASSERT_TRUE(bench_.OpenForTest());
  EXPECT_EQ(library_.GetParam(5, 0, 257, 3, out, &length), 1011u);  // no key
}

}  // namespace
