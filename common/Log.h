// The diagnostic log: switched on by the presence of the log directory,
// tested on every call. The high nibble of the level picks the file, the low
// nibble the number of leading tabs.
#pragma once

#include <cstdarg>

namespace zklog {
// Levels in use.
constexpr unsigned kLevelExport = 0x40;     // UMLogFile.txt, no indentation
constexpr unsigned kLevelApdu = 0x01;       // TSPLogFile.txt, one tab
constexpr unsigned kLevelTransport = 0x02;  // TSPLogFile.txt, two tabs

// File name for a level (its high nibble).
const char* LogFileName(unsigned level);

// "Time:hh:mm:ss:mmm [pid=pppp,tid=tttt]" followed by the level's tabs.
// Returns the length written, or -1 when it does not fit.
int FormatLinePrefix(char* output, unsigned capacity, unsigned level, int hour, int minute,
                     int second, long millisecond, long processId, long threadId);
}  // namespace zklog

#if defined(__GNUC__) && !defined(_WIN32)
#define ZK_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZK_PRINTF_LIKE(f, a)
#endif

// Never fails towards its caller; the result is meaningless.
int WriteLog(unsigned level, const char* format, ...) ZK_PRINTF_LIKE(2, 3);
int WriteLogV(unsigned level, const char* format, va_list args);
