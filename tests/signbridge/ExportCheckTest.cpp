// The argument checks of the nine exports, as a table of calls and results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "SignBridgeLibrary.h"
#include "UmLog.h"

namespace {

const unsigned char kData[] = {0x0A, 0x0B, 0xFF};
// This sentinel pointer is never dereferenced. It only shows whether a failing export wrote to the
// output pointer.
char* const kUntouched = reinterpret_cast<char*>(0x5A5A);

// One table row. The name is also the test name, run makes the call on the loaded library, and
// expected is the exact return value.
struct Call {
  const char* name;
  std::function<unsigned(SignBridgeLibrary&)> run;
  unsigned expected;
};

// Lets gtest print a row by its name instead of dumping the bytes of the std::function.
void PrintTo(const Call& call, std::ostream* os) { *os << call.name; }

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging is off here, so these cases leave no export log behind.
    umlog::SwitchOff();
    // A failed load stops the test in SetUp before the row runs.
    ASSERT_TRUE(library_.Load());
  }
  void TearDown() override { library_.Unload(); }
  SignBridgeLibrary library_;
};

class ExportChecks : public LoadedLibrary, public ::testing::WithParamInterface<Call> {};

TEST_P(ExportChecks, ReturnsTheCheckResult) { EXPECT_EQ(GetParam().expected, GetParam().run(library_)); }

unsigned Sign(SignBridgeLibrary& l, int key, int hash, int cert, const unsigned char* data,
              unsigned size) {
  char* signature = kUntouched;
  // Like the signature pointer, this length is a sentinel that must survive a failing call.
  unsigned length = 0x1234;
  unsigned result = l.CryptSign(key, hash, cert, data, size, &signature, &length);
  // A failing export leaves no partial output.
  if (result != 0 && (signature != kUntouched || length != 0x1234)) return 0xBAD;
  return result;
}

unsigned PerformanceSign(SignBridgeLibrary& l, const char* pin, int key, int hash, int cert,
                         const unsigned char* data, unsigned size) {
  char* signature = kUntouched;
  unsigned length = 0x1234;
  unsigned result = l.PerformanceCryptSign(pin, key, hash, cert, data, size, &signature, &length);
  if (result != 0 && (signature != kUntouched || length != 0x1234)) return 0xBAD;
  return result;
}

// Sixteen characters is the longest PIN accepted and seventeen is rejected, as the Pin16Proceeds
// and Pin17 rows expect.
const std::string kPin16(16, '1');
const std::string kPin17(17, '1');

// Key 0 with hash 261 and certificate kind 3 passes the type checks. Each other combination here
// expects 6005. SigningFails uses key 2, hash 259 and kind 1, which also pass and go on to
// signing.
INSTANTIATE_TEST_SUITE_P(
    CryptSign, ExportChecks,
    ::testing::Values(
        Call{"Sm2WithSha1", [](auto& l) { return Sign(l, 2, 257, 1, kData, 3); }, 6005},
        Call{"RsaWithSm3", [](auto& l) { return Sign(l, 0, 259, 3, kData, 3); }, 6005},
        Call{"Hash260", [](auto& l) { return Sign(l, 0, 260, 3, kData, 3); }, 6005},
        Call{"CertKind0", [](auto& l) { return Sign(l, 0, 261, 0, kData, 3); }, 6005},
        Call{"CertKind4", [](auto& l) { return Sign(l, 0, 261, 4, kData, 3); }, 6005},
        Call{"KeyType3", [](auto& l) { return Sign(l, 3, 261, 3, kData, 3); }, 6005},
        Call{"KeyTypeNegative", [](auto& l) { return Sign(l, -1, 261, 3, kData, 3); }, 6005},
        // The type check comes before the data check.
        Call{"BadTypesAndNoData", [](auto& l) { return Sign(l, 2, 257, 1, nullptr, 0); }, 6005},
        Call{"NoData", [](auto& l) { return Sign(l, 0, 261, 3, kData, 0); }, 6002},
        Call{"NullDataWithLength", [](auto& l) { return Sign(l, 0, 261, 3, nullptr, 5); }, 6002},
        // No signing in this build: the inner failure surfaces as 6001.
        Call{"SigningFails", [](auto& l) { return Sign(l, 2, 259, 1, kData, 3); }, 6001}),
    [](const auto& info) { return std::string(info.param.name); });

// A PIN of 5 or 17 characters, or a null PIN, expects 1113. A 16-character PIN gets past the check
// to signing. Hash 260 is rejected with 6005 before the one-character PIN is looked at.
INSTANTIATE_TEST_SUITE_P(
    PerformanceCryptSign, ExportChecks,
    ::testing::Values(
        Call{"Pin5", [](auto& l) { return PerformanceSign(l, "12345", 0, 261, 3, kData, 3); }, 1113},
        Call{"Pin16Proceeds",
             [](auto& l) { return PerformanceSign(l, kPin16.c_str(), 0, 261, 3, kData, 3); }, 6001},
        Call{"Pin17",
             [](auto& l) { return PerformanceSign(l, kPin17.c_str(), 0, 261, 3, kData, 3); }, 1113},
        Call{"NullPin", [](auto& l) { return PerformanceSign(l, nullptr, 0, 261, 3, kData, 3); }, 1113},
        Call{"BadHashBeforeBadPin",
             [](auto& l) { return PerformanceSign(l, "1", 0, 260, 3, kData, 3); }, 6005},
        // The PIN is not read before the types pass: an unreadable one is never touched.
        Call{"BadTypesWithUnreadablePin",
             [](auto& l) { return PerformanceSign(l, reinterpret_cast<const char*>(8), 3, 261, 3, kData, 3); },
             6005},
        Call{"NoData", [](auto& l) { return PerformanceSign(l, "123456", 1, 258, 3, kData, 0); }, 6002}),
    [](const auto& info) { return std::string(info.param.name); });

// The length goes in as the size of the 64-byte buffer. The output itself is not inspected.
unsigned Query(SignBridgeLibrary& l, int index, int key, int hash, int cert) {
  char out[64];
  int length = sizeof out;
  return l.GetParam(index, key, hash, cert, out, &length);
}

// Indexes 10 and -1 expect 1112. Index 5 checks the types and expects 1113. Good types without a
// key reach the device and expect 1011. A null length pointer also expects 1113.
INSTANTIATE_TEST_SUITE_P(
    GetParam, ExportChecks,
    ::testing::Values(
        Call{"Index10", [](auto& l) { return Query(l, 10, 0, 261, 3); }, 1112},
        Call{"IndexMinus1", [](auto& l) { return Query(l, -1, 0, 261, 3); }, 1112},
        Call{"GenerateKeyType3", [](auto& l) { return Query(l, 5, 3, 261, 3); }, 1113},
        Call{"GenerateRsaWithSm3", [](auto& l) { return Query(l, 5, 1, 259, 3); }, 1113},
        Call{"GenerateHash260", [](auto& l) { return Query(l, 5, 0, 260, 3); }, 1113},
        Call{"GenerateWithoutKey", [](auto& l) { return Query(l, 5, 2, 259, 1); }, 1011},
        Call{"QueryWithoutKey", [](auto& l) { return Query(l, 4, 0, 0, 3); }, 1011},
        Call{"QueryWithoutOutLen",
             [](auto& l) { return l.GetParam(1, 0, 0, 3, nullptr, nullptr); }, 1113}),
    [](const auto& info) { return std::string(info.param.name); });

// Indexes 0 and 3 expect 1112, while 1 and 2 go on to type and data checks. Null data with a
// nonzero length, or a negative length, expects 1113.
INSTANTIATE_TEST_SUITE_P(
    WriteParam, ExportChecks,
    ::testing::Values(
        Call{"Index0", [](auto& l) { return l.WriteParam(0, 0, 3, "QUJD", 4); }, 1112},
        Call{"Index3", [](auto& l) { return l.WriteParam(3, 0, 3, "QUJD", 4); }, 1112},
        Call{"KeyType3", [](auto& l) { return l.WriteParam(1, 3, 3, "QUJD", 4); }, 1113},
        Call{"CertKind4", [](auto& l) { return l.WriteParam(2, 0, 4, "QUJD", 4); }, 1113},
        // Certificate kind 0 passes the check and reaches installation.
        Call{"CertKind0Proceeds", [](auto& l) { return l.WriteParam(1, 0, 0, "QUJD", 4); }, 1011},
        Call{"NullDataWithLength", [](auto& l) { return l.WriteParam(1, 0, 3, nullptr, 4); }, 1113},
        Call{"NegativeLength", [](auto& l) { return l.WriteParam(1, 0, 3, "QUJD", -4); }, 1113}),
    [](const auto& info) { return std::string(info.param.name); });

// Manage accepts index 0 and rejects 6 and -1. DriverInfo rejects 14 and -1. Repair returns 0 both
// for an unknown code and when it cannot finish. FreeMemory accepts null.
INSTANTIATE_TEST_SUITE_P(
    Others, ExportChecks,
    ::testing::Values(
        Call{"Manage0", [](auto& l) { return l.Manage(0, 0, 0); }, 0},
        Call{"Manage6", [](auto& l) { return l.Manage(6, 0, 0); }, 1112},
        Call{"ManageMinus1", [](auto& l) { return l.Manage(-1, 0, 0); }, 1112},
        Call{"ManageWithoutKey", [](auto& l) { return l.Manage(1, 0, 0); }, 1011},
        Call{"DriverInfo0", [](auto& l) { return l.DriverInfo(0, nullptr, nullptr); }, 0},
        Call{"DriverInfo14", [](auto& l) { return l.DriverInfo(14, nullptr, nullptr); }, 1112},
        Call{"DriverInfoMinus1", [](auto& l) { return l.DriverInfo(-1, nullptr, nullptr); }, 1112},
        Call{"RepairUnknown", [](auto& l) { return l.Repair(1234); }, 0},
        // No Firefox on this PC: its CA certificate cannot be added.
        Call{"RepairNotDone", [](auto& l) { return l.Repair(1102); }, 0},
        Call{"InitEmpty", [](auto& l) { return l.InitUsbKey(""); }, 1113},
        Call{"InitNull", [](auto& l) { return l.InitUsbKey(nullptr); }, 1113},
        Call{"InitWithoutKey", [](auto& l) { return l.InitUsbKey("ZK0001"); }, 1011},
        Call{"FreeNull", [](auto& l) { return l.FreeMemory(nullptr); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 0 returns 0 without writing to the buffer or changing the length.
TEST_F(LoadedLibrary, GetParamIndex0LeavesOutputUntouched) {
  char out[8] = "abcdefg";
  int length = 8;
  EXPECT_EQ(0u, library_.GetParam(0, 0, 261, 3, out, &length));
  EXPECT_STREQ("abcdefg", out);
  EXPECT_EQ(8, length);
}

}  // namespace
