/*
 * Treats the existence of C:\zklogfile as the log switch. SwitchOff deletes the two known log
 * files and removes the directory, and SwitchOn runs SwitchOff before creating the directory
 * empty. Messages splits RawText at CR LF and checks each line's prefix.
 */
#include "UmLog.h"

#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace umlog {

void SwitchOff() {
  DeleteFileA("C:\\zklogfile\\UMLogFile.txt");
  DeleteFileA("C:\\zklogfile\\TSPLogFile.txt");
  // RemoveDirectoryA removes only an empty directory, so any other file left in it keeps the log
  // switched on.
  RemoveDirectoryA(kDirectory);
}

void SwitchOn() {
  SwitchOff();
  CreateDirectoryA(kDirectory, nullptr);
}

bool DirectoryExists() {
  DWORD attributes = GetFileAttributesA(kDirectory);
  return attributes != INVALID_FILE_ATTRIBUTES;
}

std::string RawText() {
  std::ifstream in(kFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Messages() {
  const std::string text = RawText();
  // Group 1 captures the pid. For "Time:12:03:45:123 [pid=4120,tid=0088]Manage …" the kept message
  // is "Manage …", as long as 4120 is this process.
  const std::regex prefix("^Time:\\d\\d:\\d\\d:\\d\\d:\\d{3} \\[pid=(\\d{4,}),tid=\\d{4,}\\]");
  const std::string pid = std::to_string(GetCurrentProcessId());
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    // A final line without CR LF runs to the end of the text; after a trailing CR LF, start equals
    // the size and no empty line is added.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    if (!std::regex_search(line, match, prefix))
      messages.push_back("BAD PREFIX: " + line);
    else if (std::stoul(match[1].str()) == std::stoul(pid))
      messages.push_back(line.substr(match[0].length()));
    start = end + 2;
  }
  return messages;
}

}  // namespace umlog
