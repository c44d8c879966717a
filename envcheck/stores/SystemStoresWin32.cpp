#include <windows.h>
#include <wincrypt.h>

#include "envcheck/stores/CertText.h"
#include "envcheck/stores/StoreAdditionSeam.h"
#include "envcheck/stores/SystemStores.h"

namespace envcheck {
namespace {

constexpr DWORD kEncodings = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Room for any certificate a key or the CA set holds.
constexpr std::size_t kDecodedCapacity = 8192;
constexpr int kWideNameCapacity = 64;

StoreAdditionFn addToStore = CertAddCertificateContextToStore;

struct CertificateHold {
  PCCERT_CONTEXT context = nullptr;
  ~CertificateHold() {
    if (context) CertFreeCertificateContext(context);
  }
};

PCCERT_CONTEXT ParseCertificate(const unsigned char* certificate, std::size_t length) {
  if (PCCERT_CONTEXT context = CertCreateCertificateContext(kEncodings, certificate, static_cast<DWORD>(length)))
    return context;
  unsigned char der[kDecodedCapacity];
  std::size_t derLength = 0;
  if (!CertTextToDer(reinterpret_cast<const char*>(certificate), length, der, sizeof der, &derLength)) return nullptr;
  return CertCreateCertificateContext(kEncodings, der, static_cast<DWORD>(derLength));
}

bool StoreHolds(const char* storeName, PCCERT_CONTEXT wanted) {
  HCERTSTORE store = CertOpenSystemStoreA(0, storeName);
  if (store == nullptr) return false;
  bool found = false;
  PCCERT_CONTEXT candidate = nullptr;
  while (!found && (candidate = CertEnumCertificatesInStore(store, candidate)) != nullptr)
    found = CertCompareCertificate(kEncodings, wanted->pCertInfo, candidate->pCertInfo) != FALSE;
  // The enumeration frees each context as it moves on; only the match is left.
  if (candidate != nullptr) CertFreeCertificateContext(candidate);
  CertCloseStore(store, 0);
  return found;
}

}  // namespace

bool FindCertInSystemStores(const unsigned char* certificate, std::size_t length) {
  if (certificate == nullptr || length == 0) return false;
  CertificateHold wanted{ParseCertificate(certificate, length)};
  if (wanted.context == nullptr) return false;
  for (const char* storeName : kSystemStores)
    if (StoreHolds(storeName, wanted.context)) return true;
  return false;
}

void SetStoreAdditionForTests(StoreAdditionFn addition) {
  addToStore = addition != nullptr ? addition : CertAddCertificateContextToStore;
}

bool AddCertToStore(const char* storeName, const unsigned char* certificate, std::size_t length) {
  wchar_t wideName[kWideNameCapacity];
  if (MultiByteToWideChar(CP_ACP, 0, storeName, -1, wideName, kWideNameCapacity) == 0) return false;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, kEncodings, 0, CERT_SYSTEM_STORE_CURRENT_USER, wideName);
  if (store == nullptr) return false;
  bool added = false;
  if (PCCERT_CONTEXT context = CertCreateCertificateContext(kEncodings, certificate, static_cast<DWORD>(length))) {
    added = addToStore(store, context, CERT_STORE_ADD_ALWAYS, nullptr) != FALSE;
    CertFreeCertificateContext(context);
  }
  // Wine's crypt32 may drop additions on close unless they are committed.
  if (added) CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return added;
}

}  // namespace envcheck
