/*
 * Loads SignBridge.dll with LoadLibraryA and fills each function-pointer member from
 * GetProcAddress by export name. Unload frees the module and clears the handle.
 */
#include "SignBridgeLibrary.h"

namespace {
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& target) {
  // The cast goes through void* to turn GetProcAddress's FARPROC into the member's own pointer
  // type.
  target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return target != nullptr;
}
}  // namespace

bool SignBridgeLibrary::Load() { return LoadFrom("SignBridge.dll"); }

bool SignBridgeLibrary::LoadFrom(const char* path) {
  module = LoadLibraryA(path);
  if (!module) return false;
  // && stops at the first name that is not found, so later pointers keep their old values. The
  // module stays loaded even on false, and Unload must still be called.
  return Resolve(module, "CryptSign", CryptSign) &&
         Resolve(module, "PerformanceCryptSign", PerformanceCryptSign) &&
         Resolve(module, "GetParam", GetParam) && Resolve(module, "WriteParam", WriteParam) &&
         Resolve(module, "Manage", Manage) && Resolve(module, "DriverInfo", DriverInfo) &&
         Resolve(module, "Repair", Repair) && Resolve(module, "InitUsbKey", InitUsbKey) &&
         Resolve(module, "FreeMemory", FreeMemory);
}

void SignBridgeLibrary::Unload() {
  if (module) FreeLibrary(module);
  module = nullptr;
}
