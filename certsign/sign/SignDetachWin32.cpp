// KSignDetach on the maker's CSP, with crypt32 deciding whether the
// certificate decodes.
#include <windows.h>
#include <wincrypt.h>

#include "certsign/search/ContainerSearch.h"
#include "certsign/sign/SignDetach.h"

namespace {

std::uint32_t PlatformCertificateCheck(const unsigned char* certificate, std::uint32_t length) {
  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, certificate, length);
  if (!context) {
    const DWORD error = GetLastError();
    return error ? error : certsign::kUnknownFailure;
  }
  CertFreeCertificateContext(context);
  return 0;
}

}  // namespace

unsigned KSignDetach(const char* pin, int iKeyType, int iHashType, int, const unsigned char* data,
                     unsigned int length, char* signature, unsigned int* signatureLength) {
  return certsign::SignDetachWith(certsign::SystemCspApi(), PlatformCertificateCheck, pin, iKeyType, iHashType, data,
                                  length, signature, signatureLength);
}
