// KRegisterCert straight from the certsign library: the certificate in the
// user's store with its key-provider property, read back through crypt32
// after the store was closed; a second registration replaces the first.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "CspBench.h"
#include "certsign/install/RegisterCert.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Found {
  int copies = 0;
  std::wstring container, provider;
  DWORD type = 0, spec = 0;
};

Found ReadBack(const char* storeName, const Bytes& certificate) {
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

// Leaves the user's store as the test found it.
void Remove(const char* storeName, const Bytes& certificate) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, X509_ASN_ENCODING, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                                   storeName);
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(),
                                                       static_cast<DWORD>(certificate.size()));
  if (store && wanted) {
    while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted,
                                                            nullptr))
      CertDeleteCertificateFromStore(found);
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  if (wanted) CertFreeCertificateContext(wanted);
  if (store) CertCloseStore(store, 0);
}

TEST(RegisterCert, IntoMyAndAddressbookReplacingEarlierCopies) {
  CspBench bench;
  ASSERT_TRUE(bench.Open("certsign_RegisterCert"));
  const std::string key = bench.AddKey();
  ASSERT_EQ(bench.Csp("ADD " + key + " r sig rsa 1024 subject=CN=Registered"), "");
  ASSERT_EQ(bench.Csp("ADD " + key + " s kx sm2 256 subject=CN=Other"), "");
  const Bytes rsa = bench.Certificate(key, "r", "sig"), sm2 = bench.Certificate(key, "s", "kx");

  ASSERT_TRUE(KRegisterCert("first}_RSA", rsa.data(), static_cast<std::uint32_t>(rsa.size()), AT_SIGNATURE, 0));
  ASSERT_TRUE(KRegisterCert("second}_RSA", rsa.data(), static_cast<std::uint32_t>(rsa.size()), AT_SIGNATURE, 0));
  Found mine = ReadBack("MY", rsa);
  EXPECT_EQ(mine.copies, 1);
  EXPECT_EQ(mine.container, L"second}_RSA");
  EXPECT_EQ(mine.provider, L"Zorvane Cobaltrix CSP V5.0 For QJBANK");
  EXPECT_EQ(mine.type, static_cast<DWORD>(PROV_RSA_FULL));
  EXPECT_EQ(mine.spec, static_cast<DWORD>(AT_SIGNATURE));

  ASSERT_TRUE(KRegisterCert("s", sm2.data(), static_cast<std::uint32_t>(sm2.size()), AT_KEYEXCHANGE, 1));
  Found other = ReadBack("addressbook", sm2);
  EXPECT_EQ(other.copies, 1);
  EXPECT_EQ(other.spec, static_cast<DWORD>(AT_KEYEXCHANGE));
  EXPECT_EQ(ReadBack("MY", sm2).copies, 0);

  const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(KRegisterCert("x", garbage, sizeof garbage, AT_SIGNATURE, 0));
  Remove("MY", rsa);
  Remove("addressbook", sm2);
  EXPECT_EQ(ReadBack("MY", rsa).copies, 0);
}

}  // namespace
