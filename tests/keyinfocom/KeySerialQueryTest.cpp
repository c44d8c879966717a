#include "keyinfocom/KeySerialQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/AllowedLabels.h"
#include "common/platform/Platform.h"

namespace keyinfocom {
namespace {

// A key layer whose keys and answers each test sets, recording what GetSN
// asked of it.
struct FakeKeyLayer {
  std::vector<std::string> keys;
  std::uint32_t listResult = 0;
  std::uint32_t openResult = 0;
  bool sessionOnError = false;  // a layer that hands out a session with an error
  std::uint32_t identityResult = 0;
  KeyIdentity identity{};

  int listCalls = 0;
  std::string labelsWhenListed;
  std::vector<std::string> opened;
  std::vector<KeySession*> closed;
};

FakeKeyLayer* fake = nullptr;
int sessionStorage;
KeySession* const kSession = reinterpret_cast<KeySession*>(&sessionStorage);

std::uint32_t FakeListKeys(char* names, std::size_t capacity, std::uint32_t* count) {
  ++fake->listCalls;
  fake->labelsWhenListed = allowedLabels;
  std::size_t used = 0;
  for (const std::string& key : fake->keys) {
    if (used + key.size() + 1 > capacity) return 0x8000000E;
    std::memcpy(names + used, key.c_str(), key.size() + 1);
    used += key.size() + 1;
  }
  *count = static_cast<std::uint32_t>(fake->keys.size());
  return fake->listResult;
}

std::uint32_t FakeOpenKeySession(const char* name, KeySession** session) {
  fake->opened.emplace_back(name);
  const bool opens = fake->openResult == 0 || fake->sessionOnError;
  *session = opens ? kSession : nullptr;
  return fake->openResult;
}

std::uint32_t FakeGetKeyIdentity(const KeySession* session, KeyIdentity* identity) {
  if (!session || !identity) return 0x8000000E;
  if (fake->identityResult == 0) *identity = fake->identity;
  return fake->identityResult;
}

void FakeCloseKeySession(KeySession* session) { fake->closed.push_back(session); }

constexpr KeyLayer kFakeLayer{FakeListKeys, FakeOpenKeySession, FakeGetKeyIdentity,
                              FakeCloseKeySession};

class KeyInfoComSerialQuery : public ::testing::Test {
 protected:
  void SetUp() override { fake = &layer; }
  void TearDown() override { fake = nullptr; }
  void SetIdentity(const char* serial, const char* chipSerial) {
    std::strncpy(layer.identity.serialNumber, serial, kIdentityTextSize - 1);
    std::strncpy(layer.identity.chipSerialHex, chipSerial, kIdentityTextSize - 1);
  }
  FakeKeyLayer layer;
};

constexpr char kHidKey[] = "\\\\?\\hid#vid_14d6&pid_3002#7&1f0c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}01";
constexpr char kDiskKey[] = "\\\\?\\usbstor#disk&ven_zorvane#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}00";

struct QueryCase {
  const char* name;
  std::vector<std::string> keys;
  std::uint32_t listResult;
  std::uint32_t openResult;
  bool sessionOnError;
  std::uint32_t identityResult;
  const char* serial;
  const char* chipSerial;
  KeySerialOutcome outcome;
  const char* text;
  int opens;
  int closes;
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class KeyInfoComSerialQueryCases : public KeyInfoComSerialQuery,
                            public ::testing::WithParamInterface<QueryCase> {};

TEST_P(KeyInfoComSerialQueryCases, AnswersAndTouchesKeysAsExpected) {
  const QueryCase& c = GetParam();
  layer.keys = c.keys;
  layer.listResult = c.listResult;
  layer.openResult = c.openResult;
  layer.sessionOnError = c.sessionOnError;
  layer.identityResult = c.identityResult;
  SetIdentity(c.serial, c.chipSerial);

  const KeySerialAnswer answer = QueryKeySerial(kFakeLayer);

  EXPECT_EQ(c.outcome, answer.outcome);
  EXPECT_STREQ(c.text, answer.text);
  EXPECT_EQ(1, layer.listCalls);
  EXPECT_EQ(c.opens, static_cast<int>(layer.opened.size()));
  if (c.opens == 1) {
    EXPECT_EQ(c.keys.front(), layer.opened.front());
  }
  ASSERT_EQ(c.closes, static_cast<int>(layer.closed.size()));
  if (c.closes == 1) {
    EXPECT_EQ(kSession, layer.closed.front());
  }
}

const std::vector<std::string> kOneKey{kHidKey};
const std::vector<std::string> kTwoKeys{kDiskKey, kHidKey};
const std::vector<std::string> kThreeKeys{kDiskKey, kHidKey, kHidKey};

INSTANTIATE_TEST_SUITE_P(
    GetSn, KeyInfoComSerialQueryCases,
    ::testing::Values(
        QueryCase{"NoKeyAnswers5", {}, 0, 0, false, 0, "QJ001", "0A0B", KeySerialOutcome::NoKey, "5", 0, 0},
        QueryCase{"TwoKeysAnswer4", kTwoKeys, 0, 0, false, 0, "QJ001", "0A0B", KeySerialOutcome::SeveralKeys, "4", 0, 0},
        QueryCase{"ThreeKeysAnswer4", kThreeKeys, 0, 0, false, 0, "QJ001", "0A0B", KeySerialOutcome::SeveralKeys, "4", 0, 0},
        QueryCase{"FailedListingCountsAsNoKey", kOneKey, 0x8000000F, 0, false, 0, "QJ001", "0A0B", KeySerialOutcome::NoKey, "5", 0, 0},
        QueryCase{"OneKeyAnswersItsSerial", kOneKey, 0, 0, false, 0, "QJ20231105A7", "3B6F00A1", KeySerialOutcome::Identified, "QJ20231105A7", 1, 1},
        QueryCase{"EmptySerialAnswersChipSerial", kOneKey, 0, 0, false, 0, "", "3B6F00A1C2D4", KeySerialOutcome::Identified, "3B6F00A1C2D4", 1, 1},
        QueryCase{"NoSerialNoChipSerialAnswersEmptyText", kOneKey, 0, 0, false, 0, "", "", KeySerialOutcome::Identified, "", 1, 1},
        QueryCase{"LockTimeoutAnswersNothing", kOneKey, 0, 0x80000010, false, 0, "QJ001", "0A0B", KeySerialOutcome::Unavailable, "", 1, 0},
        QueryCase{"KeyGoneAnswersNothing", kOneKey, 0, 0x80000000, false, 0, "QJ001", "0A0B", KeySerialOutcome::Unavailable, "", 1, 0},
        QueryCase{"CardErrorAnswersNothing", kOneKey, 0, 0x6985, false, 0, "QJ001", "0A0B", KeySerialOutcome::Unavailable, "", 1, 0},
        QueryCase{"SessionHandedOutWithErrorIsClosed", kOneKey, 0, 0x6A82, true, 0, "QJ001", "0A0B", KeySerialOutcome::Unavailable, "", 1, 1},
        QueryCase{"UnreadableIdentityAnswersNothingAndCloses", kOneKey, 0, 0, false, 0x8000000E, "QJ001", "0A0B", KeySerialOutcome::Unavailable, "", 1, 1}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(KeyInfoComSerialQuery, SetsTheBankLabelsBeforeListing) {
  SetAllowedLabels("OTHER;");
  QueryKeySerial(kFakeLayer);
  EXPECT_EQ(";ZORVANE COBALTRIX CSP V5.0 FOR QJBANK;QJBANK;", layer.labelsWhenListed);
}

TEST_F(KeyInfoComSerialQuery, UnterminatedSerialIsClippedToTheAnswer) {
  layer.keys = kOneKey;
  std::memset(layer.identity.serialNumber, 'S', kIdentityTextSize);
  std::memset(layer.identity.chipDataHex, 'X', kIdentityTextSize);

  const KeySerialAnswer answer = QueryKeySerial(kFakeLayer);

  EXPECT_EQ(KeySerialOutcome::Identified, answer.outcome);
  EXPECT_EQ(std::string(kIdentityTextSize - 1, 'S'), answer.text);
}

TEST_F(KeyInfoComSerialQuery, EachQueryOpensAndClosesItsOwnSession) {
  layer.keys = kOneKey;
  SetIdentity("QJ77", "");
  EXPECT_STREQ("QJ77", QueryKeySerial(kFakeLayer).text);
  SetIdentity("QJ78", "");
  EXPECT_STREQ("QJ78", QueryKeySerial(kFakeLayer).text);
  EXPECT_EQ(2u, layer.opened.size());
  EXPECT_EQ(2u, layer.closed.size());
}

// The diagnostic log's writers are the exports, the APDU exchange and the
// transports: deciding GetSN's answer adds no line of its own.
TEST_F(KeyInfoComSerialQuery, WritesNoLogLineOfItsOwn) {
  char pattern[] = "/tmp/kiclog-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  platform::SetLogDirectoryForTests(pattern);
  for (const auto& keys : {std::vector<std::string>{}, kOneKey, kTwoKeys}) {
    layer.keys = keys;
    SetIdentity("QJ20231105A7", "3B6F00A1");
    QueryKeySerial(kFakeLayer);
  }
  layer.keys = kOneKey;
  layer.openResult = 0x80000010;
  QueryKeySerial(kFakeLayer);
  platform::SetLogDirectoryForTests("/nonexistent-zklogfile");
  EXPECT_TRUE(std::filesystem::is_empty(pattern));
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace keyinfocom
