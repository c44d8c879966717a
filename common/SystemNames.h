// Names that are part of the system's contract with the outside world.
#pragma once

namespace names {
// The maker's CSP as registered with CryptoAPI.
inline constexpr char kCspName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";
// The bank's issuer label, accepted on keys beside the CSP name.
inline constexpr char kIssuerLabel[] = "QJBANK";
}  // namespace names
