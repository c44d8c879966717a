// Setting and clearing environment variables of the test process, one
// implementation per platform.
#pragma once

namespace testenv {

void Set(const char* name, const char* value);
void Clear(const char* name);

// Restores the variable's value (or its absence) when it goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_;
  char before_[1024];
};

}  // namespace testenv
