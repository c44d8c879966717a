#include <cstdlib>

#include "tests/keydevice_device/TestEnvironment.h"

namespace testenv {

void Set(const char* name, const char* value) { ::setenv(name, value, 1); }
void Clear(const char* name) { ::unsetenv(name); }

}  // namespace testenv
