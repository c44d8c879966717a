// The simulated key's secrets and fixed values, in one place so that tests
// of the host side can include them. The host's own constants of the same
// role must hold the same values for a simulated key to accept the host:
// `PinBlockKey`, the master-file key and the second PIN.
#pragma once

#include <cstdint>

namespace keysim::values {

// 8-byte DES key of the PIN block (ISO 9797-1 MAC algorithm 1 over the PIN):
// the system's `PinBlockKey`, which profiles need to hold a given PIN.
inline constexpr std::uint8_t kPinBlockKey[8] = {0x69, 0xDF, 0x0D, 0x92, 0xC8, 0xAC, 0xBA, 0xC4};

// Two-key 3DES key of the master file: EXTERNAL AUTHENTICATE before erasing.
// Blank and personalised keys of every profile carry it.
inline constexpr std::uint8_t kMasterFileKey[16] = {0x4D, 0x46, 0x2B, 0x7A, 0x91, 0x3C, 0xE5, 0x08,
                                                     0x6B, 0xD2, 0x17, 0x8E, 0x50, 0xA9, 0x34, 0xC1};

// Keys a personalised profile holds in its application; the host writes its
// own during a full personalisation, so these need not match the host's.
inline constexpr std::uint8_t kApplicationMainKey[16] = {0x41, 0x4D, 0x4B, 0x11, 0x22, 0x33, 0x44, 0x55,
                                                          0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD};
inline constexpr std::uint8_t kApplicationKey[16] = {0x41, 0x4B, 0x59, 0x01, 0x12, 0x23, 0x34, 0x45,
                                                      0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD};
inline constexpr std::uint8_t kReloadKey[16] = {0x52, 0x4C, 0x44, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B,
                                                 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3};
inline constexpr std::uint8_t kTransportValue[8] = {0x54, 0x52, 0x41, 0x4E, 0x53, 0x50, 0x30, 0x31};

// PINs of the profiles.
inline constexpr const char* kInitialPin = "52817364";    // left by key initialisation
inline constexpr const char* kDefaultUserPin = "00000000";  // user PIN of a freshly erased key
inline constexpr const char* kSecondPin = "284615";        // PIN reference 1
inline constexpr const char* kChangedUserPin = "a1b2c3";   // the user's PIN on "changed" profiles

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
