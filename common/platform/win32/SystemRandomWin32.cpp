#include "common/platform/SystemRandom.h"

#include <windows.h>
#include <wincrypt.h>

namespace platform {

namespace {
// Used only where the default provider refuses a verify-only context; the
// container is created once in the user's default provider and left there.
constexpr char kRandomContainer[] = "GE_JPMEBWLMB_RNU_IJCKUJKX_YNMRMO";

bool AcquireRandomContext(HCRYPTPROV* provider) {
  if (CryptAcquireContextA(provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    return true;
  if (CryptAcquireContextA(provider, kRandomContainer, nullptr, PROV_RSA_FULL, 0)) return true;
  return CryptAcquireContextA(provider, kRandomContainer, nullptr, PROV_RSA_FULL,
                              CRYPT_NEWKEYSET) != FALSE;
}
}  // namespace

bool FillSystemRandom(unsigned char* output, std::size_t length) {
  if (!output || length == 0 || length > MAXDWORD) return false;
  HCRYPTPROV provider = 0;
  if (!AcquireRandomContext(&provider)) return false;
  const bool filled = CryptGenRandom(provider, static_cast<DWORD>(length), output) != FALSE;
  CryptReleaseContext(provider, 0);
  return filled;
}

}  // namespace platform
