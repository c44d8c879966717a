#include <windows.h>
#include <wincrypt.h>

#include "certsign/install/RegisterCert.h"
#include "common/SystemNames.h"

namespace {

constexpr int kWideCapacity = 128;  // 127 characters and the zero

bool Widen(const char* text, wchar_t* wide) {
  wide[0] = L'\0';
  if (!text) return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kWideCapacity);
  wide[kWideCapacity - 1] = L'\0';
  return n > 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

bool KRegisterCert(const char* containerName, const unsigned char* certificate, std::uint32_t length,
                   std::uint32_t keySpec, int storeChoice) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER, storeChoice == 0 ? "MY" : "addressbook");
  if (!store) return false;
  wchar_t container[kWideCapacity], provider[kWideCapacity];
  bool ok = Widen(containerName, container) && Widen(names::kCspName, provider);
  CRYPT_KEY_PROV_INFO info = {};
  info.pwszContainerName = container;
  info.pwszProvName = provider;
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = keySpec;
  PCCERT_CONTEXT context = ok ? CertCreateCertificateContext(X509_ASN_ENCODING, certificate, length) : nullptr;
  // An earlier copy goes first: Wine's crypt32 keeps its properties on a
  // replacing add.
  if (context) {
    if (PCCERT_CONTEXT earlier = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, context,
                                                            nullptr))
      CertDeleteCertificateFromStore(earlier);
  }
  ok = context && CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) &&
       CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (context) CertFreeCertificateContext(context);
  // Some crypt32 versions lose additions unless the store is committed.
  CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return ok;
}
