// MSP::EnumKey, OpenKey and CloseKey: names are device paths with the
// transport type as two digits, mass-storage keys first.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "keydevice/apdu/MSP.h"
#include "tests/keydevice_apdu/ScriptedTransport.h"

namespace apdu_test {
namespace {

using keydevice::MSP;

// Walks count consecutive NUL-terminated names, stepping over each name and its terminator.
std::vector<std::string> Names(const char* buffer, std::uint32_t count) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    names.emplace_back(buffer);
    buffer += names.back().size() + 1;
  }
  return names;
}

class KeyNamingTest : public ::testing::Test {
 protected:
  // Two transports: type 1 with two paths, listed first, and type 2 with one; the tests expect
  // each listed name to be the path followed by its type as two digits.
  KeyNamingTest() {
    bot = new ScriptedTransport(1, {"\\\\?\\usbstor#disk&ven_zorvane#1", "\\\\?\\usbstor#cdrom&ven_zorvane#2"});
    hid = new ScriptedTransport(2, {"\\\\?\\hid#vid_14d6&pid_3002#3"});
    transport::TTSP* transports[] = {bot, hid};
    msp = std::make_unique<MSP>(transports, 2);
  }
  ScriptedTransport* bot;
  ScriptedTransport* hid;
  std::unique_ptr<MSP> msp;
};

TEST_F(KeyNamingTest, MassStorageKeysComeBeforeHidKeys) {
  char buffer[1024];
  const std::uint32_t count = msp->EnumKey(buffer, sizeof buffer);
  EXPECT_EQ(Names(buffer, count),
            (std::vector<std::string>{"\\\\?\\usbstor#disk&ven_zorvane#101",
                                      "\\\\?\\usbstor#cdrom&ven_zorvane#201",
                                      "\\\\?\\hid#vid_14d6&pid_3002#302"}));
}

TEST_F(KeyNamingTest, ListingStopsAtTheFirstNameThatDoesNotFit) {
  const std::string first = "\\\\?\\usbstor#disk&ven_zorvane#101";
  // Room for the first name, its NUL and 5 spare bytes; the second name does not fit, so listing
  // stops at a count of 1, and the 'x' fill shows whether anything was written past it.
  std::vector<char> buffer(first.size() + 1 + 5, 'x');
  const std::uint32_t count = msp->EnumKey(buffer.data(), buffer.size());
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(std::string(buffer.data()), first);
  EXPECT_EQ(buffer.back(), 'x');  // nothing written past what the names took
  // A capacity of zero lists nothing.
  EXPECT_EQ(msp->EnumKey(buffer.data(), 0), 0u);
}

TEST_F(KeyNamingTest, NameRoutesToTheTransportOfItsSuffix) {
  // The "02" suffix routes this name to the type-2 transport, which receives the path without
  // those two digits.
  keydevice::KeyHandle* key = msp->OpenKey("\\\\?\\hid#vid_14d6&pid_3002#302");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(hid->opened, std::vector<std::string>{"\\\\?\\hid#vid_14d6&pid_3002#3"});
  EXPECT_TRUE(bot->opened.empty());
  EXPECT_STREQ(key->devicePath, "\\\\?\\hid#vid_14d6&pid_3002#3");
  // A freshly opened key starts without secure messaging.
  EXPECT_EQ(key->smState, keydevice::SM_UNSUPPORTED);
  EXPECT_EQ(hid->openDevices, 1);
  MSP::CloseKey(key);
  EXPECT_EQ(hid->openDevices, 0);
  // Closing a null handle is accepted.
  MSP::CloseKey(nullptr);
}

struct RefusedName {
  const char* name;
  std::string keyName;
};

class RefusedNameTest : public KeyNamingTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNameTest, OpensNothing) {
  EXPECT_EQ(msp->OpenKey(GetParam().keyName.c_str()), nullptr);
  EXPECT_TRUE(hid->opened.empty());
  EXPECT_TRUE(bot->opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(RefusedName{"Empty", ""}, RefusedName{"TwoCharacters", "02"},
                      RefusedName{"UnknownTransport", "\\\\?\\hid#x03"},
                      RefusedName{"SuffixNotDigits", "\\\\?\\hid#x0x"},
                      // 260 path characters do not fit the 260-byte field with its NUL.
                      RefusedName{"LongerThan261", std::string(260, 'p') + "02"}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyNamingTest, LongestNameStillOpens) {
  // 259 characters and the NUL fill the 260-byte field, so a name of 261 characters, with its
  // suffix, is the longest accepted.
  const std::string path(259, 'p');
  keydevice::KeyHandle* key = msp->OpenKey((path + "02").c_str());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(std::string(key->devicePath), path);
  MSP::CloseKey(key);
}

TEST_F(KeyNamingTest, UnopenableDeviceGivesNoHandle) {
  // OpenDevice still records the attempt, then returns null, so exactly one open was tried.
  hid->refuseOpen = true;
  EXPECT_EQ(msp->OpenKey("\\\\?\\hid#vid_14d6&pid_3002#302"), nullptr);
  EXPECT_EQ(hid->opened.size(), 1u);
}

}  // namespace
}  // namespace apdu_test
