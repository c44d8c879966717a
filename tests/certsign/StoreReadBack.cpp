#include "StoreReadBack.h"

#include <wincrypt.h>

Found ReadBack(const char* storeName, const std::vector<unsigned char>& certificate) {
  Found found;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, X509_ASN_ENCODING, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                                   storeName);
  if (!store) return found;
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(),
                                                       static_cast<DWORD>(certificate.size()));
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    if (!CertCompareCertificate(X509_ASN_ENCODING, context->pCertInfo, wanted->pCertInfo)) continue;
    ++found.copies;
    DWORD size = 0;
    if (CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
      std::vector<unsigned char> buffer(size);
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size);
      const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
      found.container = info->pwszContainerName;
      found.provider = info->pwszProvName;
      found.type = info->dwProvType;
      found.spec = info->dwKeySpec;
    }
  }
  CertFreeCertificateContext(wanted);
  CertCloseStore(store, 0);
  return found;
}

