// The per-key secret cache: a named 1024-byte shared section of eight
// 128-byte slots that outlives a library call and is shared by every process
// driving the key. Slot 0 holds the secure-messaging session key, slots 1-7
// PINs (slot 1: the user PIN). Nothing rests in plain: every byte is spread
// over two with random bits, and PINs are in addition encrypted under a
// per-key cache key. A per-key named mutex serialises the operations; it is
// taken after the key lock, never before.
//
// The first writer creates the section and keeps it for the rest of its
// process's life; readers hold it only during a call. With the last holder
// the section and its secrets disappear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

// The section name of a key: its device path without a leading "\\?\".
const char* CacheSectionName(const char* devicePath);

// Stores `count` secret bytes in `slot`. Slot 0 takes the session key text
// (32 bytes) and wipes the caller's buffer after encoding it; slots 1-7 take
// a PIN, which must be short enough for its cipher text to fit the slot
// (23 bytes at most). Returns 1 written, 0 not written.
int CacheWrite(const char* devicePath, unsigned char* secret, std::size_t count, int slot);

// Slot 0 with a null output: 1 when a session key is present. Slot 0 with an
// output: 32 bytes (not NUL-terminated) when *count allows, else *count = 32
// and 0. Slots 1-7: the PIN into output and its length into *count; with a
// null output, or a *count below the stored count, *count is set to the
// stored count and 0 returned. 0 also for an absent section or slot.
int CacheRead(const char* devicePath, unsigned char* output, std::size_t* count, int slot);

// Slot 0 clears the whole section, session key and PINs alike; slots 1-7
// clear their own 128 bytes. Returns 1 cleared, 0 otherwise (no section).
int CacheClear(const char* devicePath, int slot);

// The mutex wait before an operation carries on without the mutex; tests
// shorten it. kCacheMutexWaitMs otherwise.
void SetCacheMutexWaitForTests(std::uint32_t milliseconds);

}  // namespace keydevice
