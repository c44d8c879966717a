#include "keydevice/pin/PinCache.h"

#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/SecretCache.h"

namespace keydevice {

std::uint32_t PinCacheWrite(KeySession* session, int slot, const unsigned char* pin,
                            std::size_t length) {
  if (!session || !session->key || !pin) return kInvalidArgument;
  if (length == 0 || length > kCacheSlotBytes) return 0;
  // The cache wipes what it is given; the caller's PIN is the caller's.
  unsigned char copy[kCacheSlotBytes];
  std::memcpy(copy, pin, length);
  const int written = CacheWrite(session->key->devicePath, copy, length, slot);
  platform::SecureWipe(copy, sizeof copy);
  return written == 1 ? 1 : 0;
}

std::uint32_t PinCacheRead(KeySession* session, int slot, unsigned char* output,
                           std::size_t* length) {
  // No size query: the slot's length is only told with its bytes.
  if (!session || !session->key || !output || !length) return kInvalidArgument;
  return CacheRead(session->key->devicePath, output, length, slot) == 1 ? 1 : 0;
}

std::uint32_t PinCacheClear(KeySession* session, const char* devicePath, int slot) {
  const char* source = session && session->key ? session->key->devicePath : devicePath;
  if (!source) return kInvalidArgument;
  return CacheClear(source, slot) == 1 ? 1 : 0;
}

}  // namespace keydevice
