// Points the diagnostic log at a fresh directory and reads the transport's
// lines back as messages, checking that each was written at the transport's
// level (the transport file, two tabs).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/platform/Platform.h"

namespace transport_test {

class TransportLog {
 public:
  TransportLog() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name)
      if (c == '/') c = '_';
    directory_ = std::filesystem::temp_directory_path() /
                 ("zklog-transport-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    platform::SetLogDirectoryForTests(directory_.c_str());
  }
  ~TransportLog() {
    platform::SetLogDirectoryForTests("");
    std::filesystem::remove_all(directory_);
  }

  // Messages of the transport file, in order; a line at another level fails
  // the test.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::ifstream in(directory_ / "TSPLogFile.txt");
    const std::regex layout("Time:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\[pid=\\d{4,},tid=\\d{4,}\\]"
                            "\\t\\t([^\\t].*)");
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      if (std::regex_match(line, match, layout)) {
        messages.push_back(match[1]);
      } else {
        ADD_FAILURE() << "not a transport line: " << line;
      }
    }
    return messages;
  }

  // Only the transport file is ever written.
  bool OnlyTransportFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (entry.path().filename() != "TSPLogFile.txt") return false;
    return true;
  }

 private:
  std::filesystem::path directory_;
};

}  // namespace transport_test
