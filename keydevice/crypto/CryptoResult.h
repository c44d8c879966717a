// Result codes of the key layer's cryptographic primitives.
#pragma once

namespace keydevice {

inline constexpr int kCryptoOk = 0;
inline constexpr int kRsaBlockNotBelowModulus = 1025;
inline constexpr int kCryptoInvalidArgument = 1027;  // bit length, missing argument
inline constexpr int kRandomPoolNotSeeded = 1028;
inline constexpr int kRsaInputTooLong = 1031;

}  // namespace keydevice
