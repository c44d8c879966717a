// The simulated key's secrets and fixed values, in one place so that tests
// of the host side can include them. What the host shares with the key
// (`PinBlockKey`, the values a key initialisation installs, the PINs) is
// the product's own constant, taken from where the product defines it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/crypto/SystemKeys.h"
#include "keydevice/personalise/PersonalisationValues.h"

namespace keysim::values {
namespace detail {

template <std::size_t N>
struct ByteArray {
  std::uint8_t bytes[N];
};

constexpr std::uint8_t Nibble(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

template <std::size_t N>
constexpr ByteArray<N> FromHexText(const char (&text)[2 * N + 1]) {
  ByteArray<N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out.bytes[i] = static_cast<std::uint8_t>(Nibble(text[2 * i]) << 4 | Nibble(text[2 * i + 1]));
  return out;
}

inline constexpr ByteArray<8> kPinBlockKeyBytes = FromHexText<8>(keydevice::PinBlockKey);

}  // namespace detail

namespace host = keydevice::personalise;

// 8-byte DES key of the PIN block (ISO 9797-1 MAC algorithm 1 over the PIN):
// the system's `PinBlockKey`, which profiles need to hold a given PIN.
inline constexpr const std::uint8_t (&kPinBlockKey)[8] = detail::kPinBlockKeyBytes.bytes;

// Two-key 3DES key of the master file: EXTERNAL AUTHENTICATE before erasing.
// Blank and personalised keys of every profile carry it.
inline constexpr const std::uint8_t (&kMasterFileKey)[16] = host::kMasterFileKey;

// What a personalised profile holds, as a full personalisation leaves it.
inline constexpr const std::uint8_t (&kApplicationMainKey)[16] = host::kApplicationMainKey;
inline constexpr const std::uint8_t (&kApplicationKey)[16] = host::kApplicationKey;
inline constexpr const std::uint8_t (&kReloadKey)[16] = host::kReloadKey;
inline constexpr const std::uint8_t (&kBlankKey8)[8] = host::kBlankKey8;
inline constexpr const std::uint8_t (&kBlankKey16)[16] = host::kBlankKey16;
inline constexpr const std::uint8_t (&kTransportValue)[8] = host::kTransportValue;
inline constexpr const char* kTokenModel = host::kTokenModel;

// PINs of the profiles.
inline constexpr const char* kInitialPin = host::kInitialPin;          // left by key initialisation
inline constexpr const char* kDefaultUserPin = host::kDefaultUserPin;  // user PIN a full personalisation installs
inline constexpr const char* kSecondPin = host::kSecondPin;            // PIN reference 1
inline constexpr const char* kChangedUserPin = "a1b2c3";               // the user's PIN on "changed" profiles

inline constexpr std::uint8_t kPinTryLimit = 6;
inline constexpr std::uint8_t kConfirmSeconds = 30;

// Transport identity.
inline constexpr std::uint16_t kVendorId = 0x14D6;
inline constexpr std::uint16_t kProductId = 0x3002;
inline constexpr const char* kMakerName = "Zorvane";
inline constexpr const char* kIssuerLabel = "QJBANK";

// What the key answers to the raw reset "0000000000": its answer to reset.
inline constexpr std::uint8_t kAnswerToReset[14] = {0x3B, 0x6A, 0x00, 0x00, 0x5A, 0x4B, 0x4B,
                                                     0x45, 0x59, 0x20, 0x56, 0x35, 0x2E, 0x30};

}  // namespace keysim::values
