// The issuer labels a process accepts on a key: ";" followed by each label
// and a ";", upper case. Empty accepts every key.
#pragma once

#include <cstddef>

inline constexpr std::size_t kAllowedLabelsCapacity = 256;

// Process-wide, written at load (SignBridge) or before listing keys
// (KeyInfoCom).
extern char allowedLabels[kAllowedLabelsCapacity];

// Texts of 254 characters or more leave the list unchanged.
void SetAllowedLabels(const char* text);

// Sets the list the deliverables use: the CSP name and the issuer label.
void SetDefaultAllowedLabels();
