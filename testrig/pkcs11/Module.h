// The module's state behind the C_ functions: one slot per plugged key (slot
// IDs stay with a key's device path for the life of the module), sessions,
// the login state of each token and the find and sign operations. The keys
// come from a TokenBackend that the loading code provides.
#pragma once

#include "testrig/pkcs11/Cryptoki.h"
#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda {

// Called by C_Initialize for the backend (not owned) and by C_Finalize to
// let it go; null factories leave the module without keys.
struct BackendHooks {
  TokenBackend* (*attach)() = nullptr;
  void (*detach)() = nullptr;
};
void SetBackendHooks(const BackendHooks& hooks);

}  // namespace zuveda

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
