// The token information block of file 0003: the PKCS#11 token information
// structure as the key's PKCS#11 module reads it, 32-bit integers little
// endian, no padding between fields, text fields padded with zero bytes.
#pragma once

#include <cstddef>

namespace keydevice::personalise {

inline constexpr std::size_t kTokenInformationBytes = 160;
inline constexpr std::size_t kTokenSerialDigits = 16;

// The label InitUsbKey writes, and the one a caller that passes none gets.
inline constexpr char kInitialisedTokenLabel[] = "Cobaltrix Key 1.2";
inline constexpr char kDefaultTokenLabel[] = "ZK Safe Key 1.0";

// The serial number field: hex digits 20 to 35 of key-data item 0 as text
// (the first 8 bytes of its tag-03 value). False when the text is shorter.
bool TokenSerialFromIdentityText(const char* identityHex, char (&serial)[kTokenSerialDigits + 1]);

// Fills the block. A null label gives kDefaultTokenLabel; a label longer
// than its 32-byte field, or a serial that is not 16 characters, gives
// false with the block left zero.
bool BuildTokenInformation(const char* label, const char* serial,
                           unsigned char (&block)[kTokenInformationBytes]);

}  // namespace keydevice::personalise
