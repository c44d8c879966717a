#include "tests/keydevice_device/TestEnvironment.h"

#include <cstdlib>
#include <cstring>

namespace testenv {

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name), had_(false), before_{} {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    std::strncpy(before_, old, sizeof before_ - 1);
  }
  if (value)
    Set(name, value);
  else
    Clear(name);
}

ScopedVariable::~ScopedVariable() {
  if (had_)
    Set(name_, before_);
  else
    Clear(name_);
}

}  // namespace testenv
