// KWriteCert: decodes the bank's Base64, unwraps an RSA certificate from its
// PKCS#7, and installs it under a key session.
#include <memory>
#include <new>

#include "certsign/der/Base64.h"
#include "certsign/der/DerPrimitives.h"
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
  const std::size_t capacity = der::Base64DecodedCapacity(static_cast<std::size_t>(DataLen));
  std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[capacity ? capacity : 1]());
  std::size_t length = 0;
  if (!decoded || der::Base64Decode(DataInfo, static_cast<std::size_t>(DataLen), decoded.get(), capacity, &length) != 0)
    return certsign::kCertificateWriteFailed;
  const unsigned char* certificate = decoded.get();
  std::size_t certificateLength = length;
  if (iKeyType != 2) {
    certificate = der::P7FirstCert(decoded.get(), length, &certificateLength);
    if (!certificate) return certsign::kCertificateWriteFailed;
  }
  return certsign::ImportCertWith(certsign::SystemCspApi(), iKeyType, iCertType, certificate,
                                  static_cast<std::uint32_t>(certificateLength));
}
