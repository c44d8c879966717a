// The work behind the exports. Each body lives in its own file and returns
// the system's result codes; the export frame only checks, logs and hands
// results back.
#pragma once

// KSignDetach, KGetCertInfo and KGenKeyRequest live with the rest of
// signing and enrolment.
#include "certsign/install/ImportCert.h"
#include "certsign/query/CertInfo.h"
#include "certsign/request/GenKeyRequest.h"
#include "certsign/sign/SignDetach.h"


// Manage indices 1 to 5.
unsigned RunManageOperation(int index, int iKeyType, int iCertType);

// DriverInfo indices 1 to 13.
unsigned RunEnvironmentCheck(int index, char* OutInfo, int* OutLen);

// Manage 3 and repair 1063: the key's certificates into the user's stores,
// then a TipBox with the outcome. 0, 1011 or 1063.
unsigned RegisterKeyCertificates();

// Repair: false when the code has no repair; otherwise *result is 1 or 0.
bool RunEnvironmentRepair(unsigned errorCode, unsigned* result);

// InitUsbKey with a non-empty serial number.
unsigned InitialiseKeyBySerial(const char* szSerialNumber);
