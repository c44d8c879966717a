// Certificates in the open databases: importing the bank's CA with fixed
// trust, finding a CA by nickname, finding the user's certificate on the
// key's token.
#pragma once

#include <nspr.h>
#include <seccomon.h>

namespace nssenv {

// The password argument of NSS logins.
enum PinSource { kPinNone = 0, kPinPlain = 2, kPinExternal = 3 };
struct PinArg {
  int source = kPinNone;
  char* data = nullptr;  // the PIN (kPinPlain) or "external"
};

// The trust every imported CA gets: trusted CA for SSL with client CA,
// e-mail and object signing.
inline constexpr char kCaTrust[] = "CT,C,C";

// Reads the whole file into item (freed by the caller with
// SECITEM_FreeItem(item, PR_FALSE)).
SECStatus ReadCertificateFile(SECItem* item, PRFileDesc* file);

int AddCACert(const char* filePath, const char* nickname);
int FindCaCert(const char* nickname);
// fullNickname is "token label:certificate label"; the comparison is exact.
int FindUserCert(const char* tokenName, const char* fullNickname, PinArg* pinArg);

}  // namespace nssenv
