// MD5 against the RFC 1321 test suite.
#include "keydevice/crypto/Md5.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using keydevice::kMd5DigestBytes;

// A case is a text message and its digest as 32 uppercase hex digits.
struct Md5Vector {
  const char* message;
  const char* digest;
};

// The digest names the case because the message can be empty.
void PrintTo(const Md5Vector& v, std::ostream* os) { *os << v.digest; }

const Md5Vector kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

class Md5Rfc1321 : public ::testing::TestWithParam<Md5Vector> {};

// Hashes the whole message in one call, so the empty message tests the padding-only path.
TEST_P(Md5Rfc1321, OneShot) {
  const std::string message = GetParam().message;
  unsigned char digest[kMd5DigestBytes];
  keydevice::Md5Digest(reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       digest);
  EXPECT_EQ(testhex::Hex(digest, sizeof digest), GetParam().digest);
}

// Every split point exercises the partial-block buffering of update.
TEST_P(Md5Rfc1321, SplitUpdatesGiveTheSameDigest) {
  const std::string message = GetParam().message;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  // split runs from 0 to size inclusive, so at each end one update has zero length. For the
  // 80-byte message that gives 81 digests, with splits on both sides of the 64-byte block
  // boundary.
  for (std::size_t split = 0; split <= message.size(); ++split) {
    keydevice::Md5Context context;
    keydevice::Md5Init(&context);
    keydevice::Md5Update(&context, bytes, split);
    keydevice::Md5Update(&context, bytes + split, message.size() - split);
    unsigned char digest[kMd5DigestBytes];
    keydevice::Md5Final(&context, digest);
    EXPECT_EQ(testhex::Hex(digest, sizeof digest), GetParam().digest) << "split " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, Md5Rfc1321, ::testing::ValuesIn(kRfc1321Suite));

// After Md5Final, every byte of the context must be zero, including the buffered bytes of
// "secret".
TEST(Md5, FinalWipesTheContext) {
  keydevice::Md5Context context;
  keydevice::Md5Init(&context);
  keydevice::Md5Update(&context, reinterpret_cast<const unsigned char*>("secret"), 6);
  unsigned char digest[kMd5DigestBytes];
  keydevice::Md5Final(&context, digest);
  const auto* raw = reinterpret_cast<const unsigned char*>(&context);
  for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

}  // namespace
