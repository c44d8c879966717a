// Small helpers shared by the secret-cache tests.
#pragma once

#include "common/platform/Platform.h"
#include "common/platform/SharedSection.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/SecretCache.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace cachetest {

using Bytes = std::vector<unsigned char>;

// A device path no other test or run shares: the section and mutex names
// derive from it.
inline std::string UniqueDevicePath(const char* what) {
  static std::atomic<int> counter{0};
  return std::string("\\\\?\\hid#vid_096e&pid_0005#") + what + "-" +
         std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(counter++) +
         "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// The whole section as it rests in shared memory; empty when no process
// holds it.
inline Bytes RawSection(const std::string& devicePath) {
  const char* name = keydevice::CacheSectionName(devicePath.c_str());
  platform::SectionHandle section = platform::OpenSharedSection(name, platform::SectionAccess::Read);
  if (!section) return {};
  Bytes bytes;
  if (void* view = platform::MapSharedSection(section, platform::SectionAccess::Read,
                                              keydevice::kCacheSectionBytes)) {
    const auto* begin = static_cast<const unsigned char*>(view);
    bytes.assign(begin, begin + keydevice::kCacheSectionBytes);
    platform::UnmapSharedSection(view, keydevice::kCacheSectionBytes);
  }
  platform::CloseSharedSection(section);
  return bytes;
}

// Overwrites one byte of the section, as another process could.
inline bool PokeSection(const std::string& devicePath, std::size_t offset, unsigned char value) {
  const char* name = keydevice::CacheSectionName(devicePath.c_str());
  platform::SectionHandle section =
      platform::OpenSharedSection(name, platform::SectionAccess::ReadWrite);
  if (!section) return false;
  void* view = platform::MapSharedSection(section, platform::SectionAccess::ReadWrite,
                                          keydevice::kCacheSectionBytes);
  if (view) {
    static_cast<unsigned char*>(view)[offset] = value;
    platform::UnmapSharedSection(view, keydevice::kCacheSectionBytes);
  }
  platform::CloseSharedSection(section);
  return view != nullptr;
}

inline int WriteText(const std::string& devicePath, const std::string& secret, int slot) {
  std::string copy = secret;
  return keydevice::CacheWrite(devicePath.c_str(), reinterpret_cast<unsigned char*>(copy.data()),
                               copy.size(), slot);
}

// The secret read back, or "<none>".
inline std::string ReadText(const std::string& devicePath, int slot) {
  unsigned char value[128] = {};
  std::size_t count = sizeof value;
  if (!keydevice::CacheRead(devicePath.c_str(), value, &count, slot)) return "<none>";
  return std::string(reinterpret_cast<char*>(value), count);
}

inline bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

}  // namespace cachetest
