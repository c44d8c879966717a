// Which keys each transport lists, in which order, and what it logs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedKeyDevice.h"
#include "TransportLog.h"
#include "keydevice/transport/CTSPBot.h"
#include "keydevice/transport/THidTSP.h"

namespace transport_test {
namespace {

using device::InterfaceClass;

const std::string kKeyA = "\\\\?\\hid#vid_14d6&pid_1004#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kKeyB = "\\\\?\\hid#vid_14d6&pid_ffff#7&3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kMouse = "\\\\?\\hid#vid_046d&pid_c077#7&5e6f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kLongKey = "\\\\?\\hid#vid_14d6&pid_1004#" + std::string(240, 'x');

const std::string kMakerDisk = "\\\\?\\usbstor#disk&ven_zorvane&prod_key&rev_1.00#0001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kOtherDisk = "\\\\?\\usbstor#disk&ven_sandisk&prod_cruzer&rev_1.00#0002#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kMakerCdRom = "\\\\?\\usbstor#cdrom&ven_ZORVANE&prod_cd&rev_1.00#0003#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kLowerCdRom = "\\\\?\\usbstor#cdrom&ven_zorvane_&prod_cd&rev_2.00#0004#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kLongMakerDisk = "\\\\?\\usbstor#disk&ven_zorvane#" + std::string(240, 'y');

FakeInterface Hid(const std::string& path, std::uint16_t vendorId, bool openable = true,
                  std::uint16_t productId = 0x1004) {
  FakeInterface fake;
  fake.path = path;
  fake.vendorId = vendorId;
  fake.productId = productId;
  fake.openable = openable;
  return fake;
}

FakeInterface Storage(const std::string& path) {
  FakeInterface fake;
  fake.path = path;
  return fake;
}

FakeClass Class(std::vector<FakeInterface> interfaces) {
  FakeClass fakeClass;
  fakeClass.interfaces = std::move(interfaces);
  return fakeClass;
}

std::size_t Room(const std::vector<std::string>& paths) {
  std::size_t room = 0;
  for (const auto& path : paths) room += path.size() + 1;
  return room;
}

enum class Kind { Hid, Bot };

struct EnumCase {
  const char* name;
  Kind kind;
  std::map<InterfaceClass, FakeClass> classes;
  std::size_t capacity;  // 0: room for everything
  std::vector<std::string> listed;
  std::vector<std::string> log;
};

void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.name; }

class TspEnumeration : public ::testing::TestWithParam<EnumCase> {};

TEST_P(TspEnumeration, ListsKeysInWalkOrderWithinCapacity) {
  TransportLog log;
  const EnumCase& c = GetParam();
  ScriptedKeyDevice device;
  device.classes = c.classes;
  std::unique_ptr<transport::TTSP> tsp;
  if (c.kind == Kind::Hid)
    tsp = std::make_unique<transport::THidTSP>(device.Api());
  else
    tsp = std::make_unique<transport::CTSPBot>(device.Api());

  const std::size_t capacity = c.capacity ? c.capacity : 4096;
  // A guard zone after the capacity shows that nothing is written past it.
  std::vector<char> output(capacity + 64, '#');
  const std::uint32_t count = tsp->EnumDevice(output.data(), capacity);

  ASSERT_EQ(c.listed.size(), count);
  std::size_t offset = 0;
  for (const auto& path : c.listed) {
    EXPECT_EQ(path, std::string(output.data() + offset)) << "entry at " << offset;
    offset += path.size() + 1;
  }
  for (std::size_t i = capacity; i < output.size(); ++i) ASSERT_EQ('#', output[i]) << i;
  EXPECT_EQ(0, device.openHandles) << "every handle opened for the walk is closed";
  if (c.kind == Kind::Bot) {
    EXPECT_TRUE(device.calls.empty()) << "mass-storage keys are not opened";
  }
  EXPECT_EQ(c.log, log.Messages());
  EXPECT_TRUE(log.OnlyTransportFile());
}

FakeClass WalkError(std::vector<FakeInterface> interfaces, std::uint32_t index,
                    std::uint32_t error) {
  FakeClass fakeClass = Class(std::move(interfaces));
  fakeClass.walkErrorIndex = index;
  fakeClass.walkError = error;
  return fakeClass;
}

FakeClass Unavailable() {
  FakeClass fakeClass;
  fakeClass.setAvailable = false;
  return fakeClass;
}

FakeClass DestroyFails(std::vector<FakeInterface> interfaces) {
  FakeClass fakeClass = Class(std::move(interfaces));
  fakeClass.destroyFails = true;
  return fakeClass;
}

const std::string kHidStart = "[THidTSP::EnumDevice";
const std::string kHidWalkEnd = "* SetupDiEnumDeviceInterfaces dwReturn=0x103";
std::string HidReturn(unsigned count) {
  char line[64];
  std::snprintf(line, sizeof line, "return value=0x%08x,THidTSP::EnumDevice]", count);
  return line;
}
const std::string kBotStart = "[CTSPBot::EnumDevice";
std::string BotReturn(unsigned count) {
  char line[64];
  std::snprintf(line, sizeof line, "return value=0x%08x,CTSPBot::EnumDevice]", count);
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Hid, TspEnumeration,
    ::testing::Values(
        EnumCase{"VendorIdDecidesWhateverTheProduct", Kind::Hid,
                 {{InterfaceClass::Hid, Class({Hid(kKeyA, 0x14D6), Hid(kMouse, 0x046D, true, 0x1004),
                                               Hid(kKeyB, 0x14D6, true, 0xFFFF)})}},
                 0, {kKeyA, kKeyB}, {kHidStart, kHidWalkEnd, HidReturn(2)}},
        EnumCase{"UnopenableInterfaceSkipped", Kind::Hid,
                 {{InterfaceClass::Hid, Class({Hid(kKeyA, 0x14D6, false), Hid(kKeyB, 0x14D6)})}},
                 0, {kKeyB}, {kHidStart, kHidWalkEnd, HidReturn(1)}},
        EnumCase{"WalkErrorKeepsKeysFoundSoFar", Kind::Hid,
                 {{InterfaceClass::Hid, WalkError({Hid(kKeyA, 0x14D6), Hid(kKeyB, 0x14D6)}, 1,
                                                  device::kErrorGenFailure)}},
                 0, {kKeyA}, {kHidStart, "* SetupDiEnumDeviceInterfaces dwReturn=0x1f", HidReturn(1)}},
        EnumCase{"NoInterfaceSet", Kind::Hid, {{InterfaceClass::Hid, Unavailable()}}, 0, {},
                 {kHidStart}},
        EnumCase{"SetNotReleasedListsNothing", Kind::Hid,
                 {{InterfaceClass::Hid, DestroyFails({Hid(kKeyA, 0x14D6)})}}, 0, {},
                 {kHidStart, kHidWalkEnd, HidReturn(0)}},
        EnumCase{"NoDevices", Kind::Hid, {{InterfaceClass::Hid, Class({})}}, 0, {},
                 {kHidStart, kHidWalkEnd, HidReturn(0)}},
        EnumCase{"FullBufferStopsListing", Kind::Hid,
                 {{InterfaceClass::Hid, Class({Hid(kKeyA, 0x14D6), Hid(kKeyB, 0x14D6)})}},
                 Room({kKeyA, kKeyB}) - 1, {kKeyA}, {kHidStart, HidReturn(1)}},
        EnumCase{"PathBeyondPathFieldSkipped", Kind::Hid,
                 {{InterfaceClass::Hid, Class({Hid(kLongKey, 0x14D6), Hid(kKeyB, 0x14D6)})}},
                 0, {kKeyB}, {kHidStart, kHidWalkEnd, HidReturn(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bot, TspEnumeration,
    ::testing::Values(
        EnumCase{"DisksBeforeCdRomsByMakerNameInAnyCase", Kind::Bot,
                 {{InterfaceClass::Disk, Class({Storage(kOtherDisk), Storage(kMakerDisk)})},
                  {InterfaceClass::CdRom, Class({Storage(kMakerCdRom), Storage(kLowerCdRom)})},
                  {InterfaceClass::Hid, Class({Hid(kKeyA, 0x14D6)})}},
                 0, {kMakerDisk, kMakerCdRom, kLowerCdRom}, {kBotStart, BotReturn(3)}},
        EnumCase{"NoDiskSetStillListsCdRoms", Kind::Bot,
                 {{InterfaceClass::Disk, Unavailable()},
                  {InterfaceClass::CdRom, Class({Storage(kMakerCdRom)})}},
                 0, {kMakerCdRom}, {kBotStart, BotReturn(1)}},
        EnumCase{"UnreleasedDiskSetTakesBackItsPaths", Kind::Bot,
                 {{InterfaceClass::Disk, DestroyFails({Storage(kMakerDisk)})},
                  {InterfaceClass::CdRom, Class({Storage(kMakerCdRom)})}},
                 0, {kMakerCdRom}, {kBotStart, BotReturn(1)}},
        EnumCase{"WalkErrorEndsOnlyThatClass", Kind::Bot,
                 {{InterfaceClass::Disk, WalkError({Storage(kMakerDisk), Storage(kMakerDisk + "2")},
                                                   1, device::kErrorAccessDenied)},
                  {InterfaceClass::CdRom, Class({Storage(kLowerCdRom)})}},
                 0, {kMakerDisk, kLowerCdRom}, {kBotStart, BotReturn(2)}},
        EnumCase{"FullBufferStopsListing", Kind::Bot,
                 {{InterfaceClass::Disk, Class({Storage(kMakerDisk)})},
                  {InterfaceClass::CdRom, Class({Storage(kMakerCdRom)})}},
                 Room({kMakerDisk}), {kMakerDisk}, {kBotStart, BotReturn(1)}},
        EnumCase{"PathBeyondPathFieldSkipped", Kind::Bot,
                 {{InterfaceClass::Disk, Class({Storage(kLongMakerDisk), Storage(kMakerDisk)})},
                  {InterfaceClass::CdRom, Class({})}},
                 0, {kMakerDisk}, {kBotStart, BotReturn(1)}},
        EnumCase{"NoClassesAtAll", Kind::Bot, {}, 0, {}, {kBotStart, BotReturn(0)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transport_test
