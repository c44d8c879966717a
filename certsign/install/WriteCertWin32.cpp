// KWriteCert: decodes the bank's Base64, unwraps an RSA certificate from its
// PKCS#7, and installs it under a key session.
#include "certsign/install/ImportCert.h"
#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"

unsigned KWriteCert(int iKeyType, int iCertType, const char* DataInfo, int DataLen) {
  keydevice::CurrentSessionHold session;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  if (DataLen < 0 || (!DataInfo && DataLen != 0)) return result::kInvalidArgument;
  return certsign::WriteCertWith(certsign::SystemCspApi(), iKeyType, iCertType, DataInfo,
                                 static_cast<std::size_t>(DataLen));
}
