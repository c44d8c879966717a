#include "common/Log.h"

#include <cstdio>

#include "common/platform/Platform.h"

namespace zklog {
const char* LogFileName(unsigned level) {
  switch ((level >> 4) & 0x0F) {
    case 1: return "ASPLogFile.txt";
    case 2: return "BSPLogFile.txt";
    case 3: return "CSPLogFile.txt";
    case 4: return "UMLogFile.txt";
    default: return "TSPLogFile.txt";
  }
}

int FormatLinePrefix(char* output, unsigned capacity, unsigned level, int hour, int minute,
                     int second, long millisecond, long processId, long threadId) {
  int length = std::snprintf(output, capacity, "Time:%02d:%02d:%02d:%03ld [pid=%04ld,tid=%04ld]",
                             hour, minute, second, millisecond, processId, threadId);
  if (length < 0 || static_cast<unsigned>(length) >= capacity) return -1;
  for (unsigned tabs = level & 0x0F; tabs > 0; --tabs) {
    if (static_cast<unsigned>(length) + 1 >= capacity) return -1;
    output[length++] = '\t';
  }
  output[length] = '\0';
  return length;
}
}  // namespace zklog

int WriteLogV(unsigned level, const char* format, va_list args) {
  const char* directory = platform::LogDirectory();
  if (!platform::DirectoryExists(directory)) return 0;

  char path[260];
  int written = std::snprintf(path, sizeof path, "%s%c%s", directory, platform::kPathSeparator,
                              zklog::LogFileName(level));
  if (written < 0 || written >= static_cast<int>(sizeof path)) return 0;

  // Opened and closed per line, so a crash loses nothing already written and
  // a file removed between calls is simply created again.
  std::FILE* file = std::fopen(path, "a");
  if (!file) return 0;

  const platform::LocalTime now = platform::GetLocalTimeNow();
  char prefix[96];
  if (zklog::FormatLinePrefix(prefix, sizeof prefix, level, now.hour, now.minute, now.second,
                              now.millisecond, platform::CurrentProcessId(),
                              platform::CurrentThreadId()) > 0)
    std::fputs(prefix, file);
  if (format) std::vfprintf(file, format, args);
  std::fputs("\n", file);
  std::fclose(file);
  return 0;
}

int WriteLog(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteLogV(level, format, args);
  va_end(args);
  return result;
}
