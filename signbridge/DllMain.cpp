#include <windows.h>

#include "signbridge/ModuleState.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      module::OnProcessAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      module::OnProcessDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  // Loading never fails.
  return TRUE;
}
