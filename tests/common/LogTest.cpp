#include "common/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/platform/Platform.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zklog-test-" + std::to_string(platform::CurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    directory_ = root_ / "zklogfile";
    platform::SetLogDirectoryForTests(directory_.c_str());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path directory_;
};

TEST_F(LogDirectory, AbsentDirectoryWritesNothingAndIsNotCreated) {
  WriteLog(0x40, "nothing %d", 1);
  EXPECT_FALSE(fs::exists(directory_));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(LogDirectory, SwitchesOnAndOffBetweenTwoCalls) {
  WriteLog(0x40, "before");
  fs::create_directory(directory_);
  WriteLog(0x40, "after %s", "creation");
  EXPECT_NE(std::string::npos, ReadAll(directory_ / "UMLogFile.txt").find("after creation\n"));
  EXPECT_EQ(std::string::npos, ReadAll(directory_ / "UMLogFile.txt").find("before"));

  fs::remove_all(directory_);
  WriteLog(0x40, "gone");
  EXPECT_FALSE(fs::exists(directory_));

  // A file removed between two calls comes back on the next line.
  fs::create_directory(directory_);
  WriteLog(0x40, "one");
  fs::remove(directory_ / "UMLogFile.txt");
  WriteLog(0x40, "two");
  EXPECT_EQ(std::string::npos, ReadAll(directory_ / "UMLogFile.txt").find("one"));
  EXPECT_NE(std::string::npos, ReadAll(directory_ / "UMLogFile.txt").find("two"));
}

struct FileCase {
  unsigned level;
  const char* file;
  int tabs;
};

class LogFileChoice : public LogDirectory, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LogFileChoice, HighNibblePicksFileLowNibbleCountsTabs) {
  fs::create_directory(directory_);
  WriteLog(GetParam().level, "message %x", 0xbeef);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(directory_)) {
    ++files;
    EXPECT_EQ(GetParam().file, entry.path().filename().string());
  }
  EXPECT_EQ(1, files);
  const std::string line = ReadAll(directory_ / GetParam().file);
  const std::regex layout("Time:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\[pid=\\d{4,},tid=\\d{4,}\\]"
                          "(\\t*)message beef\\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, layout)) << line;
  EXPECT_EQ(GetParam().tabs, static_cast<int>(match[1].length()));
}

INSTANTIATE_TEST_SUITE_P(Levels, LogFileChoice,
                         ::testing::Values(FileCase{0x40, "UMLogFile.txt", 0},
                                           FileCase{0x42, "UMLogFile.txt", 2},
                                           FileCase{0x02, "TSPLogFile.txt", 2},
                                           FileCase{0x01, "TSPLogFile.txt", 1},
                                           FileCase{0x9F, "TSPLogFile.txt", 15},
                                           FileCase{0x10, "ASPLogFile.txt", 0},
                                           FileCase{0x23, "BSPLogFile.txt", 3},
                                           FileCase{0x30, "CSPLogFile.txt", 0},
                                           // Bits above 7 are ignored.
                                           FileCase{0x141, "UMLogFile.txt", 1}));

TEST_F(LogDirectory, LineBreakInMessageIsWrittenAsIs) {
  fs::create_directory(directory_);
  WriteLog(0x40, "first\nsecond");
  const std::string text = ReadAll(directory_ / "UMLogFile.txt");
  EXPECT_NE(std::string::npos, text.find("]first\nsecond\n"));
}

TEST(LogLinePrefix, PadsTimeAndIdentifiers) {
  char prefix[96];
  ASSERT_GT(zklog::FormatLinePrefix(prefix, sizeof prefix, 0x40, 9, 5, 3, 7, 936, 12345), 0);
  EXPECT_STREQ("Time:09:05:03:007 [pid=0936,tid=12345]", prefix);
  ASSERT_GT(zklog::FormatLinePrefix(prefix, sizeof prefix, 0x03, 23, 59, 59, 999, 1, 0), 0);
  EXPECT_STREQ("Time:23:59:59:999 [pid=0001,tid=0000]\t\t\t", prefix);
  EXPECT_EQ(-1, zklog::FormatLinePrefix(prefix, 10, 0x40, 0, 0, 0, 0, 1, 1));
}

}  // namespace
