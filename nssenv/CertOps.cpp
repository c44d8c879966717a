#include "nssenv/CertOps.h"

#include <cstring>

#include "common/Log.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/PinCallback.h"

namespace nssenv {
namespace {

constexpr PRInt32 kStdinChunk = 1000;
constexpr PRErrorCode kIoError = -8192;  // SEC_ERROR_IO

void PrintReadError() {
  const NssApi& api = Api();
  const char* text = api.PR_ErrorToString(api.PORT_GetError(), PR_LANGUAGE_I_DEFAULT);
  Print(kStandardError, "error converting der (%s)\n", text ? text : "");
}

SECStatus ReadStandardInput(SECItem* item) {
  const NssApi& api = Api();
  unsigned char* buffer = nullptr;
  unsigned int used = 0;
  for (;;) {
    auto* grown = static_cast<unsigned char*>(api.PORT_Alloc(used + kStdinChunk));
    if (!grown) break;
    if (buffer) {
      std::memcpy(grown, buffer, used);
      api.PORT_Free(buffer);
    }
    buffer = grown;
    const PRInt32 read = api.PR_Read(api.PR_GetSpecialFD(PR_StandardInput), buffer + used,
                                     kStdinChunk);
    if (read < 0) break;
    if (read == 0) {
      item->type = siBuffer;
      item->data = buffer;
      item->len = used;
      return SECSuccess;
    }
    used += static_cast<unsigned int>(read);
  }
  if (buffer) api.PORT_Free(buffer);
  return SECFailure;
}

SECStatus ReadWholeFile(SECItem* item, PRFileDesc* file) {
  const NssApi& api = Api();
  PRFileInfo info;
  if (api.PR_GetOpenFileInfo(file, &info) != PR_SUCCESS || info.size < 0) {
    api.PORT_SetError(kIoError);
    return SECFailure;
  }
  if (!api.SECITEM_AllocItem(nullptr, item, static_cast<unsigned int>(info.size)))
    return SECFailure;
  const PRInt32 read = api.PR_Read(file, item->data, info.size);
  if (read != info.size) {
    api.SECITEM_FreeItem(item, PR_FALSE);
    api.PORT_SetError(kIoError);
    return SECFailure;
  }
  return SECSuccess;
}

// Imports the certificate in file under nickname with the given trust;
// -1 after an NSS error line naming the failed step.
int ImportCert(PK11SlotInfo* slot, CERTCertDBHandle* db, const char* nickname, const char* trust,
               PRFileDesc* file) {
  const NssApi& api = Api();
  const char* prefix = Env().errorPrefix;
  SECItem bytes{siBuffer, nullptr, 0};
  CERTCertificate* cert = nullptr;
  CERTCertTrust* certTrust = nullptr;
  const char* failure = nullptr;

  if (ReadCertificateFile(&bytes, file) != SECSuccess) {
    failure = "unable to read input file";
  } else if (!(cert = api.CERT_DecodeCertFromPackage(reinterpret_cast<char*>(bytes.data),
                                                       static_cast<int>(bytes.len)))) {
    failure = "could not obtain certificate from file";
  } else if (!(certTrust = static_cast<CERTCertTrust*>(api.PORT_ZAlloc(sizeof *certTrust)))) {
    failure = "unable to allocate cert trust";
  } else if (api.CERT_DecodeTrustString(certTrust, trust) != SECSuccess) {
    failure = "unable to decode trust string";
  } else if (!api.PK11_IsFriendly(slot) &&
             api.PK11_Authenticate(slot, PR_TRUE, nullptr) != SECSuccess) {
    failure = "could not authenticate to token or database";
  } else if (api.PK11_ImportCert(slot, cert, CK_INVALID_HANDLE, nickname, PR_FALSE) !=
             SECSuccess) {
    failure = "could not add certificate to token or database";
  } else if (api.CERT_ChangeCertTrust(db, cert, certTrust) != SECSuccess) {
    failure = "could not change trust on certificate";
  }
  if (failure) PrintNssError(prefix, "%s", failure);
  if (cert) api.CERT_DestroyCertificate(cert);
  if (certTrust) api.PORT_Free(certTrust);
  if (bytes.data) api.SECITEM_FreeItem(&bytes, PR_FALSE);
  return failure ? -1 : 0;
}

}  // namespace

SECStatus ReadCertificateFile(SECItem* item, PRFileDesc* file) {
  const NssApi& api = Api();
  const SECStatus rv = file == api.PR_GetSpecialFD(PR_StandardInput) ? ReadStandardInput(item)
                                                                      : ReadWholeFile(item, file);
  if (rv != SECSuccess) PrintReadError();
  return rv;
}

int AddCACert(const char* filePath, const char* nickname) {
  const NssApi& api = Api();
  PRFileDesc* file = api.PR_Open(filePath, PR_RDONLY, 0);
  if (!file) {
    Print(kStandardError, "Failed to open file \"%s\" (%ld, %ld).\n", filePath,
          static_cast<long>(api.PR_GetError()), static_cast<long>(api.PR_GetOSError()));
    return -1;
  }
  const auto closeFile = [&] {
    if (file != api.PR_GetSpecialFD(PR_StandardInput)) api.PR_Close(file);
  };
  CERTCertDBHandle* db = api.CERT_GetDefaultCertDB();
  if (!db) {
    Print(kStandardError, "Failed to open CertDB (%ld, %ld).\n",
          static_cast<long>(api.PR_GetError()), static_cast<long>(api.PR_GetOSError()));
    closeFile();
    return -1;
  }
  PK11SlotInfo* slot = api.PK11_GetInternalKeySlot();
  if (!slot) {
    closeFile();
    return -1;
  }
  const int rv = ImportCert(slot, db, nickname, kCaTrust, file);
  closeFile();
  api.PK11_FreeSlot(slot);
  return rv;
}

int FindCaCert(const char* nickname) {
  const NssApi& api = Api();
  PK11SlotInfo* slot = api.PK11_GetInternalKeySlot();
  if (!slot) return -1;
  int rv = -1;
  if (!api.PK11_IsFriendly(slot) && api.PK11_Authenticate(slot, PR_TRUE, nullptr) != SECSuccess) {
    PrintNssError(Env().errorPrefix, "could not authenticate to token or database");
  } else if (CERTCertDBHandle* db = api.CERT_GetDefaultCertDB(); !db) {
    Print(kStandardError, "Failed to open CertDB (%ld, %ld).\n",
          static_cast<long>(api.PR_GetError()), static_cast<long>(api.PR_GetOSError()));
  } else if (CERTCertificate* cert = api.PK11_FindCertFromNickname(nickname, nullptr); !cert) {
    PrintNssError(Env().errorPrefix, "Could not find: %s\n", nickname);
  } else {
    api.CERT_DestroyCertificate(cert);
    rv = 0;
  }
  api.PK11_FreeSlot(slot);
  return rv;
}

int FindUserCert(const char* tokenName, const char* fullNickname, PinArg* pinArg) {
  const NssApi& api = Api();
  WriteLog(zklog::kLevelExport, "FindUserCert IN");
  PK11SlotInfo* slot = api.PK11_FindSlotByName(tokenName);
  if (!slot) {
    WriteLog(zklog::kLevelExport, "PK11_FindSlotByName fail");
    return -1;
  }
  api.PK11_SetPasswordFunc(&PinCallback);
  if (!api.PK11_IsFriendly(slot) && api.PK11_NeedLogin(slot)) {
    const SECStatus login = api.PK11_Authenticate(slot, PR_TRUE, pinArg);
    if (login != SECSuccess) {
      PrintNssError(Env().errorPrefix, "could not authenticate to token %s.",
                    api.PK11_GetTokenName(slot));
      WriteLog(zklog::kLevelExport, "PK11_Authenticate fail");
      api.PK11_FreeSlot(slot);
      return login;
    }
  }
  int rv = -1;
  CERTCertList* list = api.PK11_ListCertsInSlot(slot);
  if (list) {
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list);
         node = CERT_LIST_NEXT(node)) {
      const char* nickname = node->cert->nickname ? node->cert->nickname : "";
      WriteLog(zklog::kLevelExport, "node->cert->nickname %s", nickname);
      if (std::strcmp(nickname, fullNickname) == 0) {
        rv = 0;
        break;
      }
    }
  }
  if (rv != 0) WriteLog(zklog::kLevelExport, "rv = SECFailure;");
  if (list) api.CERT_DestroyCertList(list);
  api.PK11_FreeSlot(slot);
  return rv;
}

}  // namespace nssenv
