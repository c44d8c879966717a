// What a key initialisation installs: the keys, PIN verification values and
// PINs of the bank's application. Each value lives here and nowhere else;
// the keys are random, chosen once for this system.
#pragma once

#include <cstddef>

namespace keydevice::personalise {

// Two-key 3DES key of the master file: the host proves it (EXTERNAL
// AUTHENTICATE) before erasing, and installs it again in the new master file.
inline constexpr unsigned char kMasterFileKey[16] = {
    0x57, 0xF9, 0x2B, 0xE8, 0x36, 0x60, 0x5B, 0xF7, 0xF5, 0x78, 0xA6, 0xF5, 0x82, 0x3F, 0xAC, 0x72};
// The application's main key (type 0x39).
inline constexpr unsigned char kApplicationMainKey[16] = {
    0xB6, 0xC1, 0x4D, 0x85, 0xA9, 0x68, 0x2A, 0x6D, 0xB5, 0x3B, 0x6A, 0xAD, 0xC2, 0xB7, 0xF3, 0xC5};
// The application key (type 0x36).
inline constexpr unsigned char kApplicationKey[16] = {
    0x7C, 0x7A, 0x86, 0x64, 0xC9, 0xD5, 0xAA, 0x93, 0x2A, 0x95, 0x5B, 0x7C, 0x61, 0xCF, 0x93, 0x0B};
// The reload key (type 0x38).
inline constexpr unsigned char kReloadKey[16] = {0x5F, 0x48, 0x3F, 0xBC, 0xB2, 0xF8, 0x62, 0xE9,
                                                 0x57, 0x33, 0x53, 0x49, 0x72, 0xB5, 0x1A, 0xF9};
// Initial values of the ten further keys: key 11 takes 8 bytes, keys 12 to
// 15 take 16.
inline constexpr unsigned char kBlankKey8[8] = {0x18, 0x01, 0x67, 0x4A, 0x5F, 0x54, 0x06, 0xB4};
inline constexpr unsigned char kBlankKey16[16] = {0x7F, 0xAE, 0x73, 0x76, 0x3B, 0x6E, 0xC8, 0x46,
                                                  0x41, 0x48, 0x4D, 0xA0, 0xE5, 0xD2, 0xEE, 0x12};
// Data of SET TRANSPORT VALUE.
inline constexpr unsigned char kTransportValue[8] = {0xEF, 0x45, 0x31, 0xFB,
                                                     0x48, 0xCC, 0x3B, 0x61};

// PIN 0 as installed: the old PIN of the change that closes a full
// personalisation.
inline constexpr char kDefaultUserPin[] = "89610515";
// PIN reference 1, presented before a re-personalisation.
inline constexpr char kSecondPin[] = "101730";
// What a key initialisation leaves as the user PIN; a key that still holds
// it gets its first PIN through the set-PIN dialog.
inline constexpr char kInitialPin[] = "52817364";
static_assert(sizeof kDefaultUserPin - 1 == 8 && sizeof kSecondPin - 1 == 6 &&
              sizeof kInitialPin - 1 == 8);

// What the key compares PIN blocks against. A fully personalised key has no
// file 00EF, so both are the ASCII form of the PIN block (the first eight
// hex digits of the MAC under PinBlockKey, as characters): for PIN 0 that of
// kDefaultUserPin, for PIN 1 that of kSecondPin.
inline constexpr unsigned char kUserPinVerificationValue[8] = {0x31, 0x44, 0x41, 0x41,
                                                               0x37, 0x36, 0x41, 0x43};
inline constexpr unsigned char kSecondPinVerificationValue[8] = {0x34, 0x30, 0x41, 0x31,
                                                                 0x33, 0x34, 0x45, 0x46};

// The model field of the token information block: the maker's abbreviation,
// a space and the model number.
inline constexpr char kTokenModel[] = "ZK 00005021";

}  // namespace keydevice::personalise
