// The Win32 device calls under Wine: a machine without keys lists none, and
// the calls that need no key behave as on Windows, log lines included.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/platform/Platform.h"
#include "keydevice/device/win32/Win32DeviceApi.h"
#include "keydevice/transport/CTSPBot.h"
#include "keydevice/transport/THidTSP.h"

namespace {

// Switches the diagnostic log on for one test and reads the transport's
// messages back (two tabs, the transport's level).
class Win32TransportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    directoryCreated_ = CreateDirectoryA(platform::LogDirectory(), nullptr) != FALSE;
    file_ = std::string(platform::LogDirectory()) + "\\TSPLogFile.txt";
    DeleteFileA(file_.c_str());
  }
  void TearDown() override {
    DeleteFileA(file_.c_str());
    if (directoryCreated_) RemoveDirectoryA(platform::LogDirectory());
  }

  // This process's lines only: other test processes that drive the key
  // layer write to the same file while the directory exists.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::ifstream in(file_, std::ios::binary);
    const std::string mine = "[pid=" + Padded(GetCurrentProcessId()) + ",";
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(mine) == std::string::npos) continue;
      // Text mode on Windows ends each line in CR LF.
      EXPECT_FALSE(line.empty() || line.back() != '\r') << "line without CR: " << line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t tabs = line.find("]\t\t");
      EXPECT_NE(std::string::npos, tabs) << line;
      if (tabs != std::string::npos) messages.push_back(line.substr(tabs + 3));
    }
    return messages;
  }

  static std::string Padded(DWORD id) {
    std::string digits = std::to_string(id);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  }

  static std::string TempPath(const char* name) {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + name + std::to_string(GetCurrentProcessId());
  }

  bool directoryCreated_ = false;
  std::string file_;
};

TEST(Win32DeviceApi, EveryDeviceCallIsProvided) {
  const device::DeviceApi api = device::Win32DeviceApi();
  EXPECT_TRUE(api.getInterfaceSet && api.enumInterface && api.destroyInterfaceSet && api.open &&
              api.close && api.getHidAttributes && api.getHidCaps && api.setFeature &&
              api.getFeature && api.writeReport && api.readReport && api.scsiPassThrough &&
              api.lastError && api.sleepMs);
}

TEST_F(Win32TransportLog, HidTransportFindsNoKeyWithoutKeys) {
  transport::THidTSP tsp(device::Win32DeviceApi());
  std::vector<char> output(4096, '#');
  EXPECT_EQ(0u, tsp.EnumDevice(output.data(), output.size()));
  EXPECT_EQ('#', output[0]);
  EXPECT_EQ((std::vector<std::string>{"[THidTSP::EnumDevice",
                                      "* SetupDiEnumDeviceInterfaces dwReturn=0x103",
                                      "return value=0x00000000,THidTSP::EnumDevice]"}),
            Messages());
}

TEST_F(Win32TransportLog, MassStorageTransportFindsNoKeyWithoutKeys) {
  transport::CTSPBot tsp(device::Win32DeviceApi());
  std::vector<char> output(4096, '#');
  EXPECT_EQ(0u, tsp.EnumDevice(output.data(), output.size()));
  EXPECT_EQ('#', output[0]);
  EXPECT_EQ((std::vector<std::string>{"[CTSPBot::EnumDevice",
                                      "return value=0x00000000,CTSPBot::EnumDevice]"}),
            Messages());
}

TEST_F(Win32TransportLog, HidOpenRefusesMissingPathAndNonHidHandle) {
  transport::THidTSP tsp(device::Win32DeviceApi());
  EXPECT_EQ(nullptr, tsp.OpenDevice("\\\\.\\NoSuchZorvaneKey"));

  // An ordinary file opens but has no HID capabilities; its handle must be
  // closed again, which the delete below shows.
  const std::string path = TempPath("hid-not-a-key-");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  EXPECT_EQ(nullptr, tsp.OpenDevice(path.c_str()));
  EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();

  EXPECT_EQ((std::vector<std::string>{"[THidTSP::OpenDevice", "CreateFile==false",
                                      "[THidTSP::OpenDevice",
                                      "GetHidCap(hHandle,hidp_cap)=false"}),
            Messages());
}

TEST_F(Win32TransportLog, MassStorageOpenCreatesNewAndPassThroughFailsOnAFile) {
  transport::CTSPBot tsp(device::Win32DeviceApi());
  const std::string path = TempPath("bot-not-a-key-");
  DeleteFileA(path.c_str());

  transport::TspDevice* bot = tsp.OpenDevice(path.c_str());
  ASSERT_NE(nullptr, bot);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << "CREATE_NEW made it";
  const std::uint8_t command[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  std::uint8_t response[1024];
  EXPECT_EQ(-1, tsp.SendCmd(bot, command, sizeof command, response, sizeof response));
  tsp.CloseDevice(bot);
  // CREATE_NEW refuses a path that exists.
  EXPECT_EQ(nullptr, tsp.OpenDevice(path.c_str()));
  DeleteFileA(path.c_str());

  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(8u, messages.size());
  EXPECT_EQ("[CTSPBot::OpenDevice", messages[0]);
  EXPECT_EQ("CTSPBot::OpenDevice]", messages[1]);
  EXPECT_EQ(0u, messages[2].rfind("DeviceIoControl=", 0)) << messages[2];
  EXPECT_NE("DeviceIoControl=00000000", messages[2]);
  EXPECT_EQ("SendCmd_BotU(WRITEBUF_FLG)=false", messages[3]);
  EXPECT_EQ("[TBotUTSP::CloseDevice", messages[4]);
  EXPECT_EQ("TBotUTSP::CloseDevice]", messages[5]);
  EXPECT_EQ("[CTSPBot::OpenDevice", messages[6]);
  EXPECT_EQ("CreateFile=INVALID_HANDLE_VALUE, LastError=0x50", messages[7]);
}

}  // namespace
