// NSS's password function for logins into the key's token.
#pragma once

#include <pk11pub.h>

namespace nssenv {

// A wrong PIN is never offered twice: on NSS's retry the call refuses, so
// the login fails at once instead of locking the key.
char* PinCallback(PK11SlotInfo* slot, PRBool retry, void* arg);

// Takes PinCallback out of NSS, which outlives the module that holds it
// (the libraries stay loaded after NSS is shut down).
void ForgetPinCallback();

}  // namespace nssenv
