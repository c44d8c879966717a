#include "pinui/verify/VerifiedPin.h"

#include <cstring>

#include "common/platform/Platform.h"

namespace pinui {
namespace {
PinEntry verifyEntry{};
}  // namespace

PinEntry* VerifyPinEntry() { return &verifyEntry; }

int TakeVerifiedPin(unsigned char* buffer) {
  unsigned char plain[kShadowMaskSize + 1] = {};
  const std::size_t n = RevealPin(verifyEntry.shadows[0], verifyEntry.mask, plain, kShadowMaskSize);
  if (buffer != nullptr && n > 0) std::memcpy(buffer, plain, n);
  platform::SecureWipe(plain, sizeof plain);
  platform::SecureWipe(&verifyEntry.shadows[0], sizeof verifyEntry.shadows[0]);
  platform::SecureWipe(&verifyEntry.mask, sizeof verifyEntry.mask);
  return 1;
}

}  // namespace pinui
