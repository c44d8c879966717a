// What every card command builder shares: the handle check, one formatted
// exchange, the copy of reply data into a bounded buffer, and the two
// follow-up rules (GET RESPONSE on 0x61xx, one re-send on 0x6Cxx).
#pragma once

#include <cstdint>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyHandle.h"

namespace keydevice::card::detail {

struct Exchange {
  std::int32_t result = -1;
  std::uint32_t sw = 0;
  char reply[kReplyTextCapacity] = {};
};

// Neither null nor the all-ones value that callers use for "no key".
bool UsableKey(const KeyHandle* key);
bool ValidOutput(const unsigned char* output, const std::uint32_t* length);
bool IsFlag(int value);  // 0 or 1: protected flags and PIN references

// Formats the command and sends it. False when the exchange failed
// (negative XSendAPDU result) or the text did not fit.
bool Send(KeyHandle* key, Exchange* exchange, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Decodes the reply into output: 0x9000, or kInvalidArgument with *length
// set to the bytes needed when they exceed its capacity.
std::uint32_t CopyReply(const Exchange& exchange, unsigned char* output, std::uint32_t* length);

// The GET KEY DATA pattern: `first` is sent; a 0x6Cxx answer is sent once
// more as `resendFormat` filled with xx; the final data is copied out.
std::uint32_t ReadWithLeRetry(KeyHandle* key, const char* first, const char* resendFormat,
                              unsigned char* output, std::uint32_t* length);

// After a 0x61xx answer: GET RESPONSE with Le = xx into `exchange`. False
// when that exchange failed.
bool FetchWaitingResponse(KeyHandle* key, std::uint32_t sw, Exchange* exchange);

inline bool BytesWaiting(std::uint32_t sw) { return (sw & 0xFF00) == 0x6100; }
inline bool WrongLe(std::uint32_t sw) { return (sw & 0xFF00) == 0x6C00; }

}  // namespace keydevice::card::detail
