/*
 * Keeps a key's secrets in a named shared section divided into 128-byte slots. CacheWrite encrypts
 * PINs with CachePinCipher (slot 0's session key skips this), spreads every byte into a slot image
 * with EncodeSlot, and StoreSlot copies the image into the section. CacheRead copies one slot out
 * with LoadSlot and decodes it with ReadSessionKey or ReadPin; CacheClear overwrites bytes with
 * kClearedByte. Each operation holds a CacheMutexHold named after the section plus
 * kCacheMutexSuffix while it touches the section; encoding, decoding and decryption work on local
 * copies outside that hold.
 */
#include "keydevice/cache/SecretCache.h"

#include "common/platform/IntegrityLabel.h"
#include "common/platform/NamedMutex.h"
#include "common/platform/Platform.h"
#include "common/platform/SharedSection.h"
#include "keydevice/cache/CacheByteCodec.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/CachePinCipher.h"
#include "keydevice/crypto/GenRandom.h"

#include <atomic>
#include <cstring>

namespace keydevice {

namespace {
constexpr std::size_t kMaxMutexName = 512;

// Atomic, so a test may change the wait while other threads are constructing holds.
std::atomic<std::uint32_t> gMutexWaitMs{kCacheMutexWaitMs};

bool ValidSlot(int slot) { return slot >= 0 && slot < kCacheSlotCount; }

// The cache mutex for one operation. A wait that runs out leaves the
// operation to go on unsynchronised rather than block the caller for good.
class CacheMutexHold {
 public:
  explicit CacheMutexHold(const char* sectionName) {
    char name[kMaxMutexName];
    const std::size_t length = std::strlen(sectionName);
    // sizeof kCacheMutexSuffix includes its NUL, so this check leaves room for the terminator; a
    // longer name leaves the hold empty and the operation runs without the mutex.
    if (length + sizeof kCacheMutexSuffix > sizeof name) return;
    std::memcpy(name, sectionName, length);
    std::memcpy(name + length, kCacheMutexSuffix, sizeof kCacheMutexSuffix);
    mutex_ = platform::CreateNamedMutex(name);
    if (!mutex_) return;
    // Wait outcomes other than TimedOut and Failed keep mutex_ set, so the destructor releases it.
    const platform::MutexWait wait = platform::WaitNamedMutex(mutex_, gMutexWaitMs.load());
    if (wait == platform::MutexWait::TimedOut || wait == platform::MutexWait::Failed) {
      platform::CloseNamedMutex(mutex_);
      mutex_ = nullptr;
    }
  }
  ~CacheMutexHold() {
    // mutex_ is null when the name was too long, creation failed or the wait did not succeed;
    // nothing is released then.
    if (!mutex_) return;
    platform::ReleaseNamedMutex(mutex_);
    platform::CloseNamedMutex(mutex_);
  }
  CacheMutexHold(const CacheMutexHold&) = delete;
  CacheMutexHold& operator=(const CacheMutexHold&) = delete;

 private:
  platform::MutexHandle mutex_ = nullptr;
};

// Encodes `count` secret bytes after `header` bytes and fills the rest of the
// slot image with random filler.
void EncodeSlot(const unsigned char* secret, std::size_t count, std::size_t header,
                unsigned char image[kCacheSlotBytes]) {
  unsigned char randomBytes[kCacheSlotBytes];
  // Secret byte i takes its random bits from randomBytes[i], and filler at position p uses
  // randomBytes[p], so one draw covers the whole slot.
  GenRandom(sizeof randomBytes, randomBytes);
  for (std::size_t i = 0; i < count; ++i)
    EncodeCacheByte(secret[i], CacheRandomBits(randomBytes[i]),
                    image + header + kEncodedBytesPerSecretByte * i);
  // Filler starts right after the last encoded pair; a PIN slot holding 16 cipher characters has
  // pairs in bytes 2 to 33 and filler in 34 to 127. With header 2, bytes 0 and 1 are left for the
  // caller to fill.
  for (std::size_t p = header + kEncodedBytesPerSecretByte * count; p < kCacheSlotBytes; ++p)
    image[p] = CacheFillerByte(randomBytes[p]);
  platform::SecureWipe(randomBytes, sizeof randomBytes);
}

void DecodeBytes(const unsigned char* encoded, std::size_t count, unsigned char* output) {
  for (std::size_t i = 0; i < count; ++i)
    output[i] = DecodeCacheByte(encoded + kEncodedBytesPerSecretByte * i);
}

// Writes the slot image into the section, creating the section when no
// process holds it yet. The creator keeps its handle for the process's life.
bool StoreSlot(const char* sectionName, int slot, const unsigned char image[kCacheSlotBytes]) {
  platform::SectionHandle section =
      platform::OpenSharedSection(sectionName, platform::SectionAccess::ReadWrite);
  bool created = false;
  // An existing section is opened first; a new one is created only when opening fails.
  if (!section) {
    section = platform::CreateSharedSection(sectionName, kCacheSectionBytes, &created);
    if (!section) return false;
    // Sandboxed browsers run at low integrity and must be able to write too.
    if (created) platform::SetLowIntegrityLabel(section);
  }
  bool stored = false;
  void* view =
      platform::MapSharedSection(section, platform::SectionAccess::ReadWrite, kCacheSectionBytes);
  if (view) {
    // The caller has validated the slot, so slot 3, for example, lands at offset 384 and the 128
    // bytes stay within the 1024-byte section.
    std::memcpy(static_cast<unsigned char*>(view) + kCacheSlotBytes * slot, image, kCacheSlotBytes);
    platform::UnmapSharedSection(view, kCacheSectionBytes);
    stored = true;
  }
  // Closing the creator's handle could let the section vanish with the call; other processes close
  // theirs because the creator's handle keeps the section alive.
  if (created)
    platform::KeepSharedSectionUntilExit(section);
  else
    platform::CloseSharedSection(section);
  return stored;
}

// Copies one slot out of the section, so that decoding never reads shared
// memory twice. False when no process holds the section.
bool LoadSlot(const char* sectionName, int slot, unsigned char image[kCacheSlotBytes]) {
  platform::SectionHandle section =
      platform::OpenSharedSection(sectionName, platform::SectionAccess::Read);
  if (!section) return false;
  void* view = platform::MapSharedSection(section, platform::SectionAccess::Read, kCacheSectionBytes);
  if (view) {
    std::memcpy(image, static_cast<const unsigned char*>(view) + kCacheSlotBytes * slot,
                kCacheSlotBytes);
    platform::UnmapSharedSection(view, kCacheSectionBytes);
  }
  platform::CloseSharedSection(section);
  // The view is already unmapped here; its value only records whether the copy happened.
  return view != nullptr;
}

int ReadSessionKey(const unsigned char image[kCacheSlotBytes], unsigned char* output,
                   std::size_t* count) {
  if (!output) {
    // A null output asks only whether a key is present: a cleared slot is all kClearedByte, so any
    // other byte among the first 32 counts as present.
    for (std::size_t i = 0; i < kSessionKeyProbeBytes; ++i)
      if (image[i] != kClearedByte) return 1;
    return 0;
  }
  if (!count) return 0;
  // A buffer that is too small receives the needed size in *count and the call returns 0, so
  // callers can size their buffer and call again.
  if (*count < kSessionKeySecretBytes) {
    *count = kSessionKeySecretBytes;
    return 0;
  }
  DecodeBytes(image, kSessionKeySecretBytes, output);
  *count = kSessionKeySecretBytes;
  return 1;
}

int ReadPin(const char* sectionName, int slot, const unsigned char image[kCacheSlotBytes],
            unsigned char* output, std::size_t* count) {
  // The slot's first byte must repeat its own number; a cleared slot reads 0xFF there and so fails
  // this test.
  if (!count || image[0] != slot) return 0;
  const std::size_t stored = image[1];
  // Written by any process of the session: a count that runs past the slot
  // reads as an absent PIN.
  if (stored == 0 || stored > kPinSlotMaxSecretBytes) return 0;
  // The comparison uses the stored cipher-text count, not the PIN length, so the caller needs room
  // for the cipher text even though only the PIN is written.
  if (!output || *count < stored) {
    *count = stored;
    return 0;
  }
  // stored is at most kPinSlotMaxSecretBytes (63), so this buffer holds every decoded count that
  // passed the check above.
  unsigned char cipherText[kPinSlotMaxSecretBytes];
  DecodeBytes(image + kPinSlotHeaderBytes, stored, cipherText);
  // The caller's capacity is passed on, and Decrypt refuses a PIN longer than it.
  std::size_t pinLength = *count;
  const bool decrypted = CachePinCipher(sectionName, false, cipherText, stored, output, &pinLength);
  platform::SecureWipe(cipherText, sizeof cipherText);
  if (!decrypted) return 0;
  *count = pinLength;
  return 1;
}
}  // namespace

// The returned pointer points into devicePath itself, so it is valid only as long as devicePath
// is.
const char* CacheSectionName(const char* devicePath) {
  if (!devicePath) return nullptr;
  const std::size_t prefixLength = sizeof kDevicePathPrefix - 1;
  return std::strncmp(devicePath, kDevicePathPrefix, prefixLength) == 0 ? devicePath + prefixLength
                                                                         : devicePath;
}

int CacheWrite(const char* devicePath, unsigned char* secret, std::size_t count, int slot) {
  if (!devicePath || !secret || count == 0 || !ValidSlot(slot)) return 0;
  const char* sectionName = CacheSectionName(devicePath);

  unsigned char cipherText[kCachePinMaxCipherText + 1];
  const unsigned char* plain = secret;
  std::size_t plainCount = count;
  std::size_t header = 0;
  // PIN slots store the hex cipher text instead of the PIN, and they reserve two header bytes for
  // the slot number and the count.
  if (slot != kSessionKeySlot) {
    std::size_t cipherLength = sizeof cipherText;
    if (!CachePinCipher(sectionName, true, secret, count, cipherText, &cipherLength)) return 0;
    plain = cipherText;
    plainCount = cipherLength;
    header = kPinSlotHeaderBytes;
  }
  // What does not fit its slot is refused, never spilled into the next one.
  if (header + kEncodedBytesPerSecretByte * plainCount > kCacheSlotBytes) {
    platform::SecureWipe(cipherText, sizeof cipherText);
    return 0;
  }

  unsigned char image[kCacheSlotBytes];
  EncodeSlot(plain, plainCount, header, image);
  // The caller's session-key buffer is wiped as soon as it is encoded, before the store, so it is
  // gone even when the store fails.
  if (slot == kSessionKeySlot)
    platform::SecureWipe(secret, count);
  else
    platform::SecureWipe(cipherText, sizeof cipherText);
  // These header bytes are written after EncodeSlot, which skipped them.
  if (header) {
    image[0] = static_cast<unsigned char>(slot);
    image[1] = static_cast<unsigned char>(plainCount);
  }

  bool stored;
  {
    // The hold is scoped to the store alone; the image is wiped after the mutex is released.
    CacheMutexHold hold(sectionName);
    stored = StoreSlot(sectionName, slot, image);
  }
  platform::SecureWipe(image, sizeof image);
  return stored ? 1 : 0;
}

int CacheRead(const char* devicePath, unsigned char* output, std::size_t* count, int slot) {
  if (!devicePath || !ValidSlot(slot)) return 0;
  const char* sectionName = CacheSectionName(devicePath);
  unsigned char image[kCacheSlotBytes];
  bool loaded;
  {
    CacheMutexHold hold(sectionName);
    loaded = LoadSlot(sectionName, slot, image);
  }
  int result = 0;
  // Decoding and decryption run on the local copy after the mutex is released.
  if (loaded) {
    result = slot == kSessionKeySlot ? ReadSessionKey(image, output, count)
                                     : ReadPin(sectionName, slot, image, output, count);
  }
  platform::SecureWipe(image, sizeof image);
  return result;
}

int CacheClear(const char* devicePath, int slot) {
  if (!devicePath || !ValidSlot(slot)) return 0;
  const char* sectionName = CacheSectionName(devicePath);
  CacheMutexHold hold(sectionName);
  platform::SectionHandle section =
      platform::OpenSharedSection(sectionName, platform::SectionAccess::ReadWrite);
  if (!section) return 0;
  void* view =
      platform::MapSharedSection(section, platform::SectionAccess::ReadWrite, kCacheSectionBytes);
  if (view) {
    // Clearing slot 0 wipes all 1024 bytes, the PIN slots included.
    if (slot == kSessionKeySlot)
      std::memset(view, kClearedByte, kCacheSectionBytes);
    else
      std::memset(static_cast<unsigned char*>(view) + kCacheSlotBytes * slot, kClearedByte,
                  kCacheSlotBytes);
    platform::UnmapSharedSection(view, kCacheSectionBytes);
  }
  platform::CloseSharedSection(section);
  // The same view-as-flag rule as in LoadSlot: 1 only when the section could be mapped and
  // overwritten.
  return view ? 1 : 0;
}

void SetCacheMutexWaitForTests(std::uint32_t milliseconds) { gMutexWaitMs.store(milliseconds); }

}  // namespace keydevice
