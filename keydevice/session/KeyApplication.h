// The bank's application on the key and the files the session layer reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice::application {

// Dedicated file "ZKKEY".
inline constexpr std::uint16_t kApplicationId = 0xADF1;

// Issuer label file: byte 4 the label length (0 or 0xFF: no label), the
// label from byte 5.
inline constexpr std::uint16_t kIssuerLabelFile = 0x0001;
inline constexpr std::uint32_t kIssuerLabelFileBytes = 76;
inline constexpr std::size_t kLabelLengthByte = 4;
inline constexpr std::size_t kLabelStart = 5;

// Token information block; its first 32 bytes are the token label.
inline constexpr std::uint16_t kTokenInfoFile = 0x0003;
inline constexpr std::uint32_t kTokenLabelBytes = 32;

// Its presence selects the PIN block form.
inline constexpr std::uint16_t kPinFormFile = 0x00EF;

// The application refuses to be selected on keys the bank does not manage.
inline constexpr std::uint32_t kConditionsNotSatisfied = 0x6985;

inline bool HasNoLabel(unsigned char lengthByte) { return lengthByte == 0 || lengthByte == 0xFF; }

}  // namespace keydevice::application
