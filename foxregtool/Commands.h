// FoxRegTool's sub-commands, run on the open profile database. Each returns
// the process's exit code.
#pragma once

namespace foxregtool {

enum class Command { kAdd, kDel, kReg, kCopy, kUnsupported };

// The first of "add", "del", "reg", "copy" that starts argv[1], compared
// over the keyword's length with case.
Command MatchCommand(const char* word);

int RunAdd(char** argv, int firefoxKind);
int RunDel(char** argv);
int RunReg(char** argv);
int RunCopy(char** argv);

}  // namespace foxregtool
