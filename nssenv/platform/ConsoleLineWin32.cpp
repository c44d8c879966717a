#include <windows.h>

#include <cstdio>

#include "nssenv/platform/ConsoleLine.h"

namespace nssenv {

void ReadConsoleLine(char* line, std::size_t capacity, bool echo) {
  line[0] = '\0';
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (echo || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    // A redirected handle: a plain line.
    if (!std::fgets(line, static_cast<int>(capacity), stdin)) line[0] = '\0';
    return;
  }
  SetConsoleMode(input, mode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  std::size_t length = 0;
  for (;;) {
    char c = 0;
    DWORD read = 0;
    if (!ReadConsoleA(input, &c, 1, &read, nullptr) || read == 0) break;
    if (c == '\r' || c == '\n') {
      if (length + 1 < capacity) line[length++] = '\n';
      break;
    }
    if (c == '\b') {
      if (length > 0) --length;
      continue;
    }
    if (length + 2 < capacity) line[length++] = c;  // room kept for '\n'
  }
  line[length] = '\0';
  SetConsoleMode(input, mode);
}

}  // namespace nssenv
