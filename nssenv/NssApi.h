// The NSS and NSPR entry points that the environment logic calls, one slot
// each. FoxRegTool and the native tests fill the table with the linked
// functions; SignBridge fills it at run time from its "Plugins" folder and
// puts a fallback in every slot it could not resolve, so callers never test
// a slot: a missing status function answers -1, any other answers 0, null or
// nothing.
#pragma once

#include <base64.h>
#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <nspr.h>
#include <pk11pub.h>
#include <plstr.h>
#include <secerr.h>
#include <secmod.h>
#include <secmodt.h>

// X(name): entry points per library, in the library's load order.
#define NSSENV_NSPR4_ENTRIES(X)                                                           \
  X(PR_Init) X(PR_Cleanup) X(PR_Open) X(PR_Close) X(PR_Read) X(PR_GetOpenFileInfo)       \
  X(PR_GetSpecialFD) X(PR_Access) X(PR_GetEnv) X(PR_smprintf) X(PR_fprintf) X(PR_Malloc) \
  X(PR_Free) X(PR_GetError) X(PR_GetOSError) X(PR_GetErrorText) X(PR_GetErrorTextLength) \
  X(PR_ErrorToString) X(PR_ErrorToName)
#define NSSENV_SMIME3_ENTRIES(X) X(CERT_DecodeCertFromPackage)
#define NSSENV_NSS3_ENTRIES(X)                                                             \
  X(NSS_Initialize) X(NSS_Shutdown) X(PK11_GetInternalKeySlot) X(PK11_FindSlotByName)      \
  X(PK11_FreeSlot) X(PK11_GetTokenName) X(PK11_IsFriendly) X(PK11_NeedLogin)              \
  X(PK11_Authenticate) X(PK11_SetPasswordFunc) X(PK11_ProtectedAuthenticationPath)        \
  X(PK11_ImportCert) X(PK11_FindCertFromNickname) X(PK11_ListCertsInSlot)                 \
  X(CERT_GetDefaultCertDB) X(CERT_DecodeTrustString) X(CERT_ChangeCertTrust)              \
  X(CERT_SaveSMimeProfile) X(CERT_DestroyCertificate) X(CERT_DestroyCertList)             \
  X(SECITEM_AllocItem) X(SECITEM_FreeItem) X(SECMOD_AddNewModuleEx) X(SECMOD_FindModule)  \
  X(SECMOD_DestroyModule) X(SECMOD_DeleteModule) X(SECMOD_PubMechFlagstoInternal)         \
  X(SECMOD_PubCipherFlagstoInternal) X(PORT_Alloc) X(PORT_ZAlloc) X(PORT_Free)            \
  X(PORT_SetError) X(PORT_GetError) X(PORT_Strdup) X(ATOB_ConvertAsciiToItem)
#define NSSENV_PLC4_ENTRIES(X) X(PL_strdup)

namespace nssenv {

struct NssApi {
#define NSSENV_SLOT(name) decltype(&::name) name = nullptr;
  NSSENV_NSPR4_ENTRIES(NSSENV_SLOT)
  NSSENV_SMIME3_ENTRIES(NSSENV_SLOT)
  NSSENV_NSS3_ENTRIES(NSSENV_SLOT)
  NSSENV_PLC4_ENTRIES(NSSENV_SLOT)
#undef NSSENV_SLOT
};

// The table of functions linked into this program (FoxRegTool, native
// builds). Defined only where NSS is linked.
const NssApi& LinkedNssApi();

}  // namespace nssenv
