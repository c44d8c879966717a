// VERIFY, CHANGE PIN, their polls and the PIN status.
#include <cstring>

#include "common/HexText.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/card/CardExchange.h"
#include "keydevice/crypto/CipherHex.h"

namespace keydevice::card {
namespace {

using detail::Exchange;

// PIN data given as text: exactly 2 * bytes hex digits, 1 to 128 bytes.
bool ValidPinData(std::uint32_t bytes, const char* text) {
  if (!text || bytes == 0 || bytes > kMaxPinDataBytes) return false;
  return strnlen(text, 2 * kMaxPinDataBytes + 1) == 2 * bytes && IsHexText(text, 2 * bytes);
}

bool ValidForm(int protectedForm, int reference) {
  return detail::IsFlag(protectedForm) && detail::IsFlag(reference);
}

// Polls and answers that report through GET RESPONSE: the status word alone.
std::uint32_t SendForStatus(KeyHandle* key, const char* format, int reference) {
  Exchange exchange;
  if (!detail::Send(key, &exchange, format, static_cast<unsigned>(reference)))
    return kExchangeFailed;
  return exchange.sw;
}

}  // namespace

std::uint32_t Verify(KeyHandle* key, int protectedForm, int reference, std::uint32_t dataLength,
                     const char* dataText) {
  if (!detail::UsableKey(key) || !ValidForm(protectedForm, reference) ||
      !ValidPinData(dataLength, dataText))
    return kInvalidArgument;
  Exchange exchange;
  const char* format = protectedForm ? "042000%02X%02X%s" : "002000%02X%02X%s";
  if (!detail::Send(key, &exchange, format, static_cast<unsigned>(reference),
                    static_cast<unsigned>(dataLength), dataText))
    return kExchangeFailed;
  if (!detail::BytesWaiting(exchange.sw)) return exchange.sw;
  // The key reports the verification's status word as response data.
  if (!detail::FetchWaitingResponse(key, exchange.sw, &exchange)) return kExchangeFailed;
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  if (exchange.result < 2) return kExchangeFailed;
  unsigned char status[2];
  HexDecode(status, exchange.reply, 4);
  return (static_cast<std::uint32_t>(status[0]) << 8) | status[1];
}

std::uint32_t VerifyPoll(KeyHandle* key, int protectedForm, int reference) {
  if (!detail::UsableKey(key) || !ValidForm(protectedForm, reference)) return kInvalidArgument;
  return SendForStatus(key, protectedForm ? "042001%02X00" : "002001%02X00", reference);
}

std::uint32_t PinStatus(KeyHandle* key, int reference, unsigned char* output,
                        std::uint32_t* length) {
  if (!detail::UsableKey(key) || !detail::IsFlag(reference) ||
      !detail::ValidOutput(output, length))
    return kInvalidArgument;
  Exchange exchange;
  if (!detail::Send(key, &exchange, "002000%02X00", static_cast<unsigned>(reference)))
    return kExchangeFailed;
  if (detail::BytesWaiting(exchange.sw)) {
    if (!detail::FetchWaitingResponse(key, exchange.sw, &exchange)) return kExchangeFailed;
  }
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  return detail::CopyReply(exchange, output, length);
}

std::uint32_t ChangePin(KeyHandle* key, int protectedForm, int reference,
                        std::uint32_t oldLength, const char* oldText, std::uint32_t newLength,
                        const char* newText) {
  // Lc is one byte: the two halves together must stay below 256.
  if (!detail::UsableKey(key) || !ValidForm(protectedForm, reference) ||
      !ValidPinData(oldLength, oldText) || !ValidPinData(newLength, newText) ||
      oldLength + newLength > kMaxTransferBytes)
    return kInvalidArgument;
  Exchange exchange;
  const char* format = protectedForm ? "845E01%02X%02x%s%s" : "805E01%02X%02x%s%s";
  if (!detail::Send(key, &exchange, format, static_cast<unsigned>(reference),
                    static_cast<unsigned>(oldLength + newLength), oldText, newText))
    return kExchangeFailed;
  return exchange.sw;
}

std::uint32_t ChangePinPoll(KeyHandle* key, int protectedForm, int reference) {
  if (!detail::UsableKey(key) || !ValidForm(protectedForm, reference)) return kInvalidArgument;
  return SendForStatus(key, protectedForm ? "845E01%02X00" : "805E01%02X00", reference);
}

}  // namespace keydevice::card
