// KRegisterCert straight from the certsign library: the certificate in the
// user's store with its key-provider property, read back through crypt32
// after the store was closed, here and from another process; a second registration replaces the first.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "CspBench.h"
#include "StoreReadBack.h"
#include "certsign/install/RegisterCert.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The read-back of another process (store_readback.exe), as one line.
std::string ReadBackElsewhere(const char* storeName, const Bytes& certificate) {
  std::string command = "store_readback.exe " + std::string(storeName) + " ";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : certificate) command += {kHex[b >> 4], kHex[b & 15]};
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return "no pipe";
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(write);
  std::string output;
  char chunk[256];
  DWORD got = 0;
  while (started && ReadFile(read, chunk, sizeof chunk, &got, nullptr) && got) output.append(chunk, got);
  CloseHandle(read);
  if (!started) return "not started";
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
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
  EXPECT_EQ(ReadBackElsewhere("MY", rsa),
            "copies=1 container=second}_RSA provider=Zorvane Cobaltrix CSP V5.0 For QJBANK type=1 spec=2");

  ASSERT_TRUE(KRegisterCert("s", sm2.data(), static_cast<std::uint32_t>(sm2.size()), AT_KEYEXCHANGE, 1));
  Found other = ReadBack("addressbook", sm2);
  EXPECT_EQ(other.copies, 1);
  EXPECT_EQ(other.spec, static_cast<DWORD>(AT_KEYEXCHANGE));
  EXPECT_EQ(ReadBackElsewhere("addressbook", sm2),
            "copies=1 container=s provider=Zorvane Cobaltrix CSP V5.0 For QJBANK type=1 spec=1");
  EXPECT_EQ(ReadBack("MY", sm2).copies, 0);

  const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(KRegisterCert("x", garbage, sizeof garbage, AT_SIGNATURE, 0));
  Remove("MY", rsa);
  Remove("addressbook", sm2);
  EXPECT_EQ(ReadBack("MY", rsa).copies, 0);
}

struct FailingRegistration {
  const char* name;
  std::string container;
  bool cutCertificate;
};

// A re-registration that fails leaves the earlier copy with its property.
TEST(RegisterCert, FailedReRegistrationKeepsTheEarlierOne) {
  CspBench bench;
  ASSERT_TRUE(bench.Open("certsign_RegisterCertKept"));
  const std::string key = bench.AddKey();
  ASSERT_EQ(bench.Csp("ADD " + key + " r sig rsa 1024 subject=CN=Kept"), "");
  const Bytes rsa = bench.Certificate(key, "r", "sig");
  ASSERT_TRUE(KRegisterCert("kept}_RSA", rsa.data(), static_cast<std::uint32_t>(rsa.size()), AT_SIGNATURE, 0));
  const FailingRegistration cases[] = {
      {"container name over 127 characters", std::string(200, 'n'), false},
      {"certificate cut short", "other}_RSA", true},
  };
  for (const FailingRegistration& c : cases) {
    const std::uint32_t length = static_cast<std::uint32_t>(rsa.size()) - (c.cutCertificate ? 1 : 0);
    EXPECT_FALSE(KRegisterCert(c.container.c_str(), rsa.data(), length, AT_KEYEXCHANGE, 0)) << c.name;
    const Found mine = ReadBack("MY", rsa);
    EXPECT_EQ(mine.copies, 1) << c.name;
    EXPECT_EQ(mine.container, L"kept}_RSA") << c.name;
    EXPECT_EQ(mine.spec, static_cast<DWORD>(AT_SIGNATURE)) << c.name;
  }
  EXPECT_EQ(ReadBackElsewhere("MY", rsa),
            "copies=1 container=kept}_RSA provider=Zorvane Cobaltrix CSP V5.0 For QJBANK type=1 spec=2");
  Remove("MY", rsa);
}

}  // namespace
