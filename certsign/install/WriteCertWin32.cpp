// KWriteCert: decodes the bank's Base64, unwraps an RSA certificate from its
// PKCS#7, and installs it under a key session.
#include "certsign/install/ImportCert.h"
#include "keydevice/session/CurrentKeySession.h"

namespace {

constexpr unsigned kNoUsableKey = 1011;

struct SessionHold {
  ~SessionHold() { keydevice::DisconnectKey(); }
};

}  // namespace

unsigned KWriteCert(int iKeyType, int iCertType, const char* DataInfo, int DataLen) {
  SessionHold session;
  if (keydevice::ConnectKey() == 0) return kNoUsableKey;
  if (DataLen < 0 || (!DataInfo && DataLen != 0)) return 1113;
  return certsign::WriteCertWith(certsign::SystemCspApi(), iKeyType, iCertType, DataInfo,
                                 static_cast<std::size_t>(DataLen));
}
