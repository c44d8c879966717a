#include "pinui/masking/PinShadow.h"

#include "common/platform/Platform.h"

namespace pinui {
namespace {

void ZeroUpToFirstZero(PinShadow* record) {
  for (std::size_t i = 1; i <= kShadowCapacity && record->bytes[i] != 0; ++i) record->bytes[i] = 0;
}

}  // namespace

void ScrambleShadow(PinShadow* source, PinShadow* destination, bool add, const ShadowMask& mask) {
  const std::size_t length = source->bytes[0];
  if (length == 0) {
    destination->bytes[0] = 0;
    ZeroUpToFirstZero(source);
    ZeroUpToFirstZero(destination);
    return;
  }
  const std::size_t carried = length < kShadowMaskSize ? length : kShadowMaskSize;
  for (std::size_t i = 0; i < carried; ++i) {
    const unsigned char m = mask.bytes[i];
    destination->bytes[1 + i] =
        static_cast<unsigned char>(add ? source->bytes[1 + i] + m : source->bytes[1 + i] - m);
  }
  destination->bytes[0] = static_cast<unsigned char>(carried);
}

std::size_t RevealPin(const PinShadow& shadow, const ShadowMask& mask, unsigned char* plain,
                      std::size_t capacity) {
  PinShadow copy = shadow;
  PinShadow open{};
  ScrambleShadow(&copy, &open, false, mask);
  std::size_t length = open.bytes[0];
  if (length > capacity) length = capacity;
  for (std::size_t i = 0; i < length; ++i) plain[i] = open.bytes[1 + i];
  platform::SecureWipe(&copy, sizeof copy);
  platform::SecureWipe(&open, sizeof open);
  return length;
}

}  // namespace pinui
