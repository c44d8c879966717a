// The DLL's entry: it only names the backend; C_Initialize builds it, so
// nothing is set up under the loader lock.
#include <windows.h>

#include "testrig/pkcs11/KeyDeviceBackend.h"
#include "testrig/pkcs11/Module.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    zuveda::BackendHooks hooks;
    hooks.attach = zuveda::AttachKeyDeviceBackend;
    hooks.detach = zuveda::DetachKeyDeviceBackend;
    zuveda::SetBackendHooks(hooks);
  }
  return TRUE;
}
