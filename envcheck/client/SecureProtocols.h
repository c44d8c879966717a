// The protocols the user's Internet settings allow ("SecureProtocols" under
// the current user's Internet Settings key): the key check wants TLS 1.2
// there, which the bank's site and every site of today need.
#pragma once

#include <cstdint>

namespace envcheck {

inline constexpr std::uint32_t kProtocolTls11 = 0x200;
inline constexpr std::uint32_t kProtocolTls12 = 0x800;

// Acceptable when the value cannot be read (Windows then uses its own
// defaults, which allow TLS 1.2) or when it allows TLS 1.2.
bool SecureProtocolsAcceptable(bool readable, std::uint32_t value);

// The repaired value: TLS 1.2 added, every other protocol left as the user
// chose it.
std::uint32_t RepairedSecureProtocols(std::uint32_t value);

// Win32: the registry value read and judged; the repair writes it back with
// its type and size kept, and leaves a missing value missing.
bool CheckSecureProtocols();
void FixSecureProtocols();

}  // namespace envcheck
