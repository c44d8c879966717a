// The export log as a test sees it: C:\zklogfile\UMLogFile.txt.
#pragma once

#include <string>
#include <vector>

namespace umlog {
inline constexpr char kDirectory[] = "C:\\zklogfile";
inline constexpr char kFile[] = "C:\\zklogfile\\UMLogFile.txt";

// Empties the log directory and creates it (switches the log on).
void SwitchOn();
// Removes the directory and everything in it.
void SwitchOff();
bool DirectoryExists();

// The messages of every line, with the time and id prefix checked and
// removed. A line whose prefix is malformed, or whose pid is not this
// process's, is returned whole behind "BAD PREFIX: ".
std::vector<std::string> Messages();
// The raw bytes of the file.
std::string RawText();
}  // namespace umlog
