// Console lines of the NSS logic. They go through NSPR's standard handles,
// so that FoxRegTool's own lines and NSS's keep their order on a redirected
// handle, and SignBridge without NSPR prints nothing.
#pragma once

#include "common/Log.h"

namespace nssenv {

enum ConsoleStream { kStandardOutput = 1, kStandardError = 2 };

void Print(ConsoleStream stream, const char* format, ...) ZK_PRINTF_LIKE(2, 3);

// One NSS error line on standard error: prefix, ": ", the message, then the
// current thread's NSS error in the flavour's form.
void PrintNssError(const char* prefix, const char* format, ...) ZK_PRINTF_LIKE(2, 3);

}  // namespace nssenv
