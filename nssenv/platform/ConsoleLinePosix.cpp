#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "nssenv/platform/ConsoleLine.h"

namespace nssenv {

void ReadConsoleLine(char* line, std::size_t capacity, bool echo) {
  line[0] = '\0';
  termios saved{};
  const bool quiet = !echo && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  if (!std::fgets(line, static_cast<int>(capacity), stdin)) line[0] = '\0';
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

}  // namespace nssenv
