#include "common/platform/IntegrityLabel.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace platform {

bool SetLowIntegrityLabel(void* kernelObject) {
  if (!kernelObject) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return false;
  PACL sacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  bool labelled = false;
  if (GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) && present) {
    labelled = SetSecurityInfo(static_cast<HANDLE>(kernelObject), SE_KERNEL_OBJECT,
                               LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                               sacl) == ERROR_SUCCESS;
  }
  LocalFree(descriptor);
  return labelled;
}

}  // namespace platform
