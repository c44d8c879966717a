#pragma once
// Names the product's environment check sees from the maker's assistant
// (RARADIr.exe), shared with the tests that start and stop the stand-in.

// "%s_USER" of the CSP name, upper-cased.
inline constexpr char kAssistantMutexName[] = "ZORVANE COBALTRIX CSP V5.0 FOR QJBANK_USER";
// Set by "RARADIr.exe --quit", which returns once the resident copy has let
// go of the mutex.
inline constexpr char kAssistantQuitEvent[] = "RARADIr stand-in quit";
// One line per start that is not the stand-in's own:
// "start dir=<current directory> args=<arguments, trimmed>".
inline constexpr char kAssistantStartsLog[] = "C:\\users\\Public\\RARADIr-starts.log";
