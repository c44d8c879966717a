// One line from standard input, at most capacity - 1 characters including
// its line end ('\n' kept, as fgets does). On a console without echo when
// asked: characters one by one, Backspace removes the last, Enter ends.
#pragma once

#include <cstddef>

namespace nssenv {

void ReadConsoleLine(char* line, std::size_t capacity, bool echo);

}  // namespace nssenv
