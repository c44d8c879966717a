#include <cstdlib>

#include "tests/keydevice_device/TestEnvironment.h"

namespace testenv {

// The C runtime's copy, which getenv reads; an empty value removes the name.
void Set(const char* name, const char* value) { ::_putenv_s(name, value); }
void Clear(const char* name) { ::_putenv_s(name, ""); }

}  // namespace testenv
