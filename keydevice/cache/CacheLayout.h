// Layout of a key's secret-cache section.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

inline constexpr std::size_t kCacheSectionBytes = 1024;
inline constexpr int kCacheSlotCount = 8;
inline constexpr std::size_t kCacheSlotBytes = 128;

// Slot 0: the secure-messaging session key as 32 hex digits, no header.
inline constexpr int kSessionKeySlot = 0;
inline constexpr std::size_t kSessionKeySecretBytes = 32;
inline constexpr std::size_t kSessionKeyProbeBytes = 32;

// Slots 1-7: slot number, secret count, then the encoded secret.
inline constexpr std::size_t kPinSlotHeaderBytes = 2;
inline constexpr std::size_t kPinSlotMaxSecretBytes = (kCacheSlotBytes - kPinSlotHeaderBytes) / 2;

// Each secret byte takes two bytes in the section.
inline constexpr std::size_t kEncodedBytesPerSecretByte = 2;

inline constexpr unsigned char kClearedByte = 0xFF;

inline constexpr char kCacheMutexSuffix[] = "_MUTEX";
inline constexpr std::uint32_t kCacheMutexWaitMs = 300000;

// Device paths start with this; the section name leaves it out.
inline constexpr char kDevicePathPrefix[] = "\\\\?\\";

}  // namespace keydevice
