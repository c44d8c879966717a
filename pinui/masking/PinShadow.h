// Where a PIN field's characters really live: a length byte and the
// characters, each offset by a random mask byte. The field itself shows
// asterisks only.
#pragma once

#include <cstddef>

namespace pinui {

inline constexpr std::size_t kShadowCapacity = 64;
inline constexpr std::size_t kShadowMaskSize = 32;
// Fields are read into 32-byte buffers, and the mask covers 32 characters.
inline constexpr std::size_t kMaxMaskedLength = kShadowMaskSize - 1;

struct PinShadow {
  unsigned char bytes[1 + kShadowCapacity];  // [0] length, then characters
};

struct ShadowMask {
  unsigned char bytes[kShadowMaskSize];
};

// add: destination = source + mask (masking); otherwise source - mask.
// An empty source empties both records. At most kShadowMaskSize characters
// are carried: the mask covers no more. Source and destination may be the
// same record.
void ScrambleShadow(PinShadow* source, PinShadow* destination, bool add, const ShadowMask& mask);

// Unmasks a shadow into `plain` (capacity bytes); returns the PIN's length,
// cut to the capacity.
std::size_t RevealPin(const PinShadow& shadow, const ShadowMask& mask, unsigned char* plain,
                      std::size_t capacity);

}  // namespace pinui
