#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "certsign/install/RegisterCert.h"
#include "common/SystemNames.h"

namespace {

constexpr int kWideCapacity = 128;  // 127 characters and the zero

// A name cut to fit would point the property at another container.
bool Widen(const char* text, wchar_t* wide) {
  wide[0] = L'\0';
  if (!text) return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kWideCapacity);
  wide[kWideCapacity - 1] = L'\0';
  return n > 0;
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
  // The new copy is complete before the store changes.
  ok = context && CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
  // Wine's crypt32 keeps the earlier copy's properties on a replacing add,
  // so that copy goes first; kept serialised, it goes back should the new
  // one not go in, leaving the earlier registration working.
  std::vector<BYTE> earlierCopy;
  if (ok) {
    if (PCCERT_CONTEXT earlier =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, context, nullptr)) {
      DWORD size = 0;
      ok = CertSerializeCertificateStoreElement(earlier, 0, nullptr, &size) && size > 0;
      if (ok) earlierCopy.resize(size);
      ok = ok && CertSerializeCertificateStoreElement(earlier, 0, earlierCopy.data(), &size);
      if (ok) {
        earlierCopy.resize(size);
        CertDeleteCertificateFromStore(earlier);
      } else {
        CertFreeCertificateContext(earlier);
      }
    }
  }
  if (ok && !CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    ok = false;
    if (!earlierCopy.empty())
      CertAddSerializedElementToStore(store, earlierCopy.data(), static_cast<DWORD>(earlierCopy.size()),
                                      CERT_STORE_ADD_REPLACE_EXISTING, 0, CERT_STORE_CERTIFICATE_CONTEXT_FLAG,
                                      nullptr, nullptr);
  }
  if (context) CertFreeCertificateContext(context);
  // Some crypt32 versions lose additions unless the store is committed.
  CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return ok;
}
