// SignBridge's side of the handoff: a Firefox operation that must load the
// key's module in a process of Firefox's bitness runs in the other
// processor's FoxRegTool, installed beside this library.
#pragma once

#include <cstddef>

// Runs that FoxRegTool with the arguments (a null-ended list) and input on
// its standard input. True with *exitCode when it ran to its end; false,
// with a diagnostic log line, when it could not be started or did not end
// in time.
bool RunOtherFoxRegTool(const char* const* arguments, const unsigned char* input, std::size_t inputLength,
                        int* exitCode);
