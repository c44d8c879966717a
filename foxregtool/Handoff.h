// FoxRegTool of one processor handing "add" and "del" to the other
// processor's FoxRegTool when Firefox is of that bitness.
#pragma once

namespace foxregtool {

// Runs the other FoxRegTool with argv[1] onwards and returns its exit
// code; failureCode, with a line on standard output, when it cannot be run.
int HandToOtherArchitecture(char** argv, int failureCode);

}  // namespace foxregtool
