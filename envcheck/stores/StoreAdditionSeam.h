// Where tests stand in for a store that refuses a certificate, as Windows
// does when the user declines a new root.
#pragma once

#include <windows.h>
#include <wincrypt.h>

namespace envcheck {

using StoreAdditionFn = BOOL(WINAPI*)(HCERTSTORE, PCCERT_CONTEXT, DWORD, PCCERT_CONTEXT*);

// Null restores CertAddCertificateContextToStore.
void SetStoreAdditionForTests(StoreAdditionFn addition);

}  // namespace envcheck
