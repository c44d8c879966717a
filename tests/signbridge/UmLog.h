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

// The messages of this process's lines, with the time and id prefix checked
// and removed; lines of other processes (which may log while the directory
// exists) are left out. A line whose prefix is malformed is returned whole
// behind "BAD PREFIX: ".
std::vector<std::string> Messages();
// The raw bytes of the file.
std::string RawText();
}  // namespace umlog
