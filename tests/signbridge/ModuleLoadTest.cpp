// Loading and unloading SignBridge, and the log switch seen from a host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignBridgeLibrary.h"
#include "UmLog.h"

namespace {

// Loads SignBridge from a host and reads the export log through umlog; each test first switches
// the log directory on or off, because these tests expect lines in the log only while C:\zklogfile
// exists. Each banner is 39 dashes, the marker text, then 39 more dashes, all between two
// asterisks.
const std::string kAttachBanner = "*" + std::string(39, '-') + "start--zorvane--ZK" +
                                  std::string(39, '-') + "*";
const std::string kDetachBanner = "*" + std::string(39, '-') + "end--zorvane--ZK" +
                                  std::string(39, '-') + "*";

TEST(ModuleLoad, AttachAndDetachWriteTheModuleBanners) {
  umlog::SwitchOn();
  SignBridgeLibrary library;
  ASSERT_TRUE(library.Load());
  EXPECT_EQ(std::vector<std::string>{kAttachBanner}, umlog::Messages());
  library.Manage(0, 0, 0);
  library.Unload();
  const std::vector<std::string> lines = umlog::Messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(kAttachBanner, lines.front());
  EXPECT_EQ(kDetachBanner, lines.back());
  // The attach banner, the lines Manage adds and the detach banner come to six lines in all.
  EXPECT_EQ(6u, lines.size());
  // Text mode: every line ends in CR LF.
  const std::string raw = umlog::RawText();
  // The last CR LF sits two bytes before the end, so the file ends with a complete line.
  EXPECT_EQ(raw.size() - 2, raw.rfind("\r\n"));
  umlog::SwitchOff();
}

TEST(ModuleLoad, NoDirectoryNoFile) {
  umlog::SwitchOff();
  SignBridgeLibrary library;
  ASSERT_TRUE(library.Load());
  char* signature = nullptr;
  unsigned length = 0;
  const unsigned char data[] = {1};
  // With the log switched off, these calls still return their codes, and neither they nor the
  // unload may create the directory.
  EXPECT_EQ(6001u, library.CryptSign(0, 261, 3, data, 1, &signature, &length));
  EXPECT_EQ(1112u, library.DriverInfo(99, nullptr, nullptr));
  library.Unload();
  EXPECT_FALSE(umlog::DirectoryExists());
}

TEST(ModuleLoad, LogSwitchesOnWithoutReloading) {
  umlog::SwitchOff();
  SignBridgeLibrary library;
  ASSERT_TRUE(library.Load());
  library.Manage(0, 0, 0);
  // The directory appears after Load, and the next Manage call logs without a reload.
  umlog::SwitchOn();
  library.Manage(0, 0, 0);
  const std::vector<std::string> lines = umlog::Messages();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Manage index=0,iKeyType=0,iCertType=0", lines[1]);
  library.Unload();
  umlog::SwitchOff();
}

}  // namespace
