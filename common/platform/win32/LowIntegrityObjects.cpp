#include "common/platform/win32/LowIntegrityObjects.h"

#include <sddl.h>

namespace platform::win32 {
namespace {

// Built on first use and never freed: a named object may be created at any
// point of the process's life, and per call it allocates nothing.
struct LowIntegrityDescriptor {
  SECURITY_ATTRIBUTES attributes{};
  bool built = false;
  LowIntegrityDescriptor() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
      return;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    built = true;
  }
};

}  // namespace

SECURITY_ATTRIBUTES* LowIntegrityAttributes() {
  static LowIntegrityDescriptor descriptor;
  return descriptor.built ? &descriptor.attributes : nullptr;
}

}  // namespace platform::win32
