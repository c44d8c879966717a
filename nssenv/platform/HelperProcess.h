// Runs the other processor's FoxRegTool for one Firefox operation: no
// window, its standard output and error on this process's own, the bytes
// given written to its standard input (never on its command line), and a
// bounded wait for its exit code.
#pragma once

#include <cstddef>

namespace nssenv {

enum class HelperOutcome { kExited, kNotStarted, kTimedOut };

// A FoxRegTool run opens NSS on the profile, loads the module and may log
// into the key: well under this on any PC, far below "never".
inline constexpr unsigned kHelperTimeoutMs = 60000;

// commandLine: the whole line, program first (AppendCommandLineArgument).
// On kExited, *exitCode is the program's exit code; on kNotStarted,
// *systemError is the Windows error; on kTimedOut the program was ended.
HelperOutcome RunHelperProgram(const char* program, char* commandLine, const unsigned char* input,
                               std::size_t inputLength, unsigned timeoutMs, unsigned* exitCode,
                               unsigned* systemError);

}  // namespace nssenv
