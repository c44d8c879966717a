// A hostile secret-cache section: another process of the session wrote the
// section's 1024 bytes; every slot is then read back.
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/platform/SharedSection.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/SecretCache.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "\\\\?\\hid#fuzz-cache-" + std::to_string(getpid());
  static platform::SectionHandle section = [] {
    bool created = false;
    platform::SectionHandle handle =
        platform::CreateSharedSection(keydevice::CacheSectionName(path.c_str()), keydevice::kCacheSectionBytes, &created);
    return handle;
  }();
  FUZZ_CHECK(section != nullptr);
  void* view = platform::MapSharedSection(section, platform::SectionAccess::ReadWrite, keydevice::kCacheSectionBytes);
  FUZZ_CHECK(view != nullptr);
  std::memset(view, 0, keydevice::kCacheSectionBytes);
  std::memcpy(view, data, size < keydevice::kCacheSectionBytes ? size : keydevice::kCacheSectionBytes);
  platform::UnmapSharedSection(view, keydevice::kCacheSectionBytes);

  for (int slot = 0; slot < keydevice::kCacheSlotCount; ++slot) {
    unsigned char output[keydevice::kCacheSlotBytes + 16];
    std::memset(output, 0xA5, sizeof output);
    std::size_t count = keydevice::kCacheSlotBytes;
    const int read = keydevice::CacheRead(path.c_str(), output, &count, slot);
    if (read == 1) FUZZ_CHECK(count <= keydevice::kCacheSlotBytes);
    for (std::size_t i = keydevice::kCacheSlotBytes; i < sizeof output; ++i) FUZZ_CHECK(output[i] == 0xA5);
    std::size_t probe = 0;
    keydevice::CacheRead(path.c_str(), nullptr, &probe, slot);
  }
  return 0;
}
