// FoxRegTool's sub-commands, run on the open profile database. Each returns
// the process's exit code.
#pragma once

namespace foxregtool {

enum class Command { kAdd, kDel, kReg, kCopy, kFindModule, kFindUserCert, kUnsupported };

// The first of "add", "del", "reg", "copy" that starts argv[1], compared
// over the keyword's length with case; else one of the internal
// sub-commands that the other processor's deliverables run, by its exact
// name.
Command MatchCommand(const char* word);

int RunAdd(char** argv, int firefoxKind);
int RunDel(char** argv);
int RunReg(char** argv);
int RunCopy(char** argv);

// Internal: FindModule(argv[2]); its code is the exit code.
int RunFindModule(char** argv);
// Internal: FindUserCert(argv[2] token, argv[3] full nickname) with the PIN
// read from standard input (at most 64 bytes, up to a line end). 0 found,
// else FindUserCert's non-zero result.
int RunFindUserCert(char** argv);

}  // namespace foxregtool
