// A browser signs all day in one process, and CryptoAPI loads and unloads
// the CSP around every context: nothing per load may outlive the unload.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "CspBench.h"

namespace {

constexpr char kCsp[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";

// Thread-local-storage slots this process can still allocate. Windows has
// 1088 in all; a module that loses one per load ends the host within that
// many loads.
DWORD FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return static_cast<DWORD>(taken.size());
}

// Never calls OpenCspHandles: its pin would keep the DLL loaded.
TEST(CspReload, ThousandsOfLoadsKeepTheProcessHealthy) {
  CspBench bench;
  ASSERT_TRUE(bench.OpenForTest());
  ASSERT_FALSE(bench.AddKey().empty());
  // The first load pays for what stays loaded for good (advapi32's own).
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, kCsp, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) << GetLastError();
  ASSERT_TRUE(CryptReleaseContext(provider, 0));
  ASSERT_EQ(GetModuleHandleA("ZorvaneCspStandIn.dll"), nullptr) << "the CSP stayed loaded: nothing would be measured";

  const DWORD before = FreeTlsSlots();
  constexpr int kLoads = 1500;
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, kCsp, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        << "load " << i << ": " << GetLastError();
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) << "load " << i << ": " << GetLastError();
    ASSERT_TRUE(CryptDestroyHash(hash));
    ASSERT_TRUE(CryptReleaseContext(provider, 0)) << "load " << i;
  }
  EXPECT_EQ(GetModuleHandleA("ZorvaneCspStandIn.dll"), nullptr);
  EXPECT_GE(FreeTlsSlots() + 2, before) << "after " << kLoads << " loads";
}

}  // namespace
