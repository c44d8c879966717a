/*
 * Carries out the steps every card command builder shares: it checks the handle and the output
 * buffer, formats a command text and sends it through MSP::XSendAPDU, and decodes the hex reply
 * into a caller buffer. Send fills an Exchange whose result CopyReply reads as the reply byte
 * count. ReadWithLeRetry and FetchWaitingResponse chain a second Send after a 0x6Cxx or 0x61xx
 * answer.
 */
#include "keydevice/card/CardExchange.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>

#include "common/HexText.h"
#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"

namespace keydevice::card::detail {

bool UsableKey(const KeyHandle* key) {
  // The comparison is against an all-ones pointer value of the platform's width.
  return key && reinterpret_cast<std::uintptr_t>(key) != ~static_cast<std::uintptr_t>(0);
}

bool ValidOutput(const unsigned char* output, const std::uint32_t* length) {
  return output && length && *length != 0;
}

bool IsFlag(int value) { return value == 0 || value == 1; }

bool Send(KeyHandle* key, Exchange* exchange, const char* format, ...) {
  char command[kMaxCommandTextLength + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  bool sent = false;
  // Text that vsnprintf cut short is never sent, and the exchange keeps its result of -1.
  if (written > 0 && static_cast<std::size_t>(written) < sizeof command) {
    exchange->result = MSP::XSendAPDU(key, command, exchange->reply, &exchange->sw);
    sent = exchange->result >= 0;
  }
  // The text may carry PIN data.
  platform::SecureWipe(command, sizeof command);
  return sent;
}

std::uint32_t CopyReply(const Exchange& exchange, unsigned char* output, std::uint32_t* length) {
  // Only called after a successful Send, so result is non-negative here.
  const auto count = static_cast<std::uint32_t>(exchange.result);
  if (count > *length) {
    *length = count;
    return kInvalidArgument;
  }
  // The reply holds two hex digits per byte; 5 bytes, for example, decode from 10 characters.
  if (count > 0) HexDecode(output, exchange.reply, static_cast<int>(2 * count));
  *length = count;
  return kStatusSuccess;
}

std::uint32_t ReadWithLeRetry(KeyHandle* key, const char* first, const char* resendFormat,
                              unsigned char* output, std::uint32_t* length) {
  if (!UsableKey(key) || !ValidOutput(output, length)) return kInvalidArgument;
  Exchange exchange;
  if (!Send(key, &exchange, "%s", first)) return kExchangeFailed;
  if (exchange.sw != kStatusSuccess) {
    if (!WrongLe(exchange.sw)) return exchange.sw;
    // Once only: a second 0x6Cxx goes to the caller.
    const unsigned le = exchange.sw & 0xFF;
    // The exchange is reset so that the second answer's result, status word and reply replace the
    // first one's.
    exchange = Exchange{};
    if (!Send(key, &exchange, resendFormat, le)) return kExchangeFailed;
    if (exchange.sw != kStatusSuccess) return exchange.sw;
  }
  return CopyReply(exchange, output, length);
}

bool FetchWaitingResponse(KeyHandle* key, std::uint32_t sw, Exchange* exchange) {
  *exchange = Exchange{};
  // Example: status word 0x6112 sends "00C0000012", asking for the 0x12 (18) waiting bytes.
  return Send(key, exchange, "00C00000%02X", static_cast<unsigned>(sw & 0xFF));
}

}  // namespace keydevice::card::detail
