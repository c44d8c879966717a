// The bank's three CA certificates, which the library carries as Base64
// text, and the stores a repair puts them in.
#pragma once

#include <cstddef>

namespace envcheck {

struct CaCertificate {
  const char* text;   // Base64 of the DER, one line
  const char* store;  // the current user's system store it belongs in
};

inline constexpr std::size_t kCaCertificateCount = 3;
// In the order they are checked and installed: the OCA1 and OCA11
// intermediates, then the CFCA CS CA root.
extern const CaCertificate kCaCertificates[kCaCertificateCount];
// Test and demo builds carry the test rig's stand-in for the second.
extern const bool kCaCertificate2IsStandIn;

// 0 when each is in one of the system stores; 1081 for the first one
// missing.
unsigned CheckCaCertificates();

// Adds each to its store in order: 1, or 0 at the first that is refused
// (the ones before it stay).
unsigned InstallCaCertificates();

}  // namespace envcheck
