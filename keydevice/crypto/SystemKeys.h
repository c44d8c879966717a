// Key values fixed by the system. Each lives here and nowhere else.
#pragma once

namespace keydevice {

// Single-DES key of the PIN block (the CBC-MAC of the PIN), as 16 hex digits.
inline constexpr char PinBlockKey[] = "69DF0D92C8ACBAC4";

// Prefix hashed with a key's section name to make that key's secret-cache
// key: nine ASCII characters.
inline constexpr char kCacheKeyPrefix[] = "QJKCache:";
static_assert(sizeof(kCacheKeyPrefix) - 1 == 9);

}  // namespace keydevice
