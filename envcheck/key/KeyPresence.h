// The questions DriverInfo asks the key itself: is one there, what is its
// serial number, is its user PIN blocked. Each opens the process's current
// key session and closes it again before it returns.
#pragma once

#include <cstdint>

namespace envcheck {

// 0 when an accepted key opens, else 1011.
unsigned CheckKeyConnected();

// The serial number into a buffer of *outLen bytes, without a zero (the
// request already passed CheckSerialRequest): 0, 1011, or 1113 with the
// length needed.
unsigned CopyKeySerial(char* outInfo, int* outLen);

// 0 when the serial number reads and is not empty; 1011, 1041, 1113.
unsigned CheckKeySerial();

// 0 when the user PIN has tries left; 1011, 1041, 1091.
unsigned CheckPinBlocked();

// Chips below version 64 answer the PIN STATUS command as a VERIFY without
// data: the tries left in 0x63Cx, 0x6983 when blocked, success when the
// PIN is verified now. Any other answer whose bits 8-11 are clear (the
// layer's own failures among them) counts as blocked.
bool OlderChipPinBlocked(std::uint32_t answer);

// Newer chips: blocked when the query failed or no tries are left (the low
// nibble of the first status byte).
bool NewerChipPinBlocked(std::uint32_t answer, const unsigned char* status, std::uint32_t length);

}  // namespace envcheck
