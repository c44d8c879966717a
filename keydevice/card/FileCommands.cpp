// File, challenge and GET RESPONSE commands.
#include <cstdio>

#include "common/HexText.h"
#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/card/CardExchange.h"

namespace keydevice::card {

using detail::Exchange;

std::uint32_t SelectFile(KeyHandle* key, std::uint16_t fileId) {
  if (!detail::UsableKey(key) || fileId == 0) return kInvalidArgument;
  Exchange exchange;
  // The command has Lc 2 followed by the file ID as four hex digits; no reply data is read.
  if (!detail::Send(key, &exchange, "00A4000002%04X", static_cast<unsigned>(fileId)))
    return kExchangeFailed;
  return exchange.sw;
}

std::uint32_t SelectFileWithFci(KeyHandle* key, std::uint16_t fileId, unsigned char* output,
                                std::uint32_t* length) {
  if (!detail::UsableKey(key) || fileId == 0 || !detail::ValidOutput(output, length))
    return kInvalidArgument;
  Exchange exchange;
  if (!detail::Send(key, &exchange, "00A4000002%04X", static_cast<unsigned>(fileId)))
    return kExchangeFailed;
  // After a 0x61xx answer, the GET RESPONSE exchange replaces the SELECT one, and its status word
  // and data decide the result.
  if (detail::BytesWaiting(exchange.sw)) {
    if (!detail::FetchWaitingResponse(key, exchange.sw, &exchange)) return kExchangeFailed;
  }
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  return detail::CopyReply(exchange, output, length);
}

std::uint32_t ReadBinary(KeyHandle* key, std::uint32_t offset, unsigned char* output,
                         std::uint32_t* length) {
  // The offset must fit 15 bits, and *length (1-255) is sent as Le.
  if (!detail::UsableKey(key) || offset > kMaxFileOffset || !detail::ValidOutput(output, length) ||
      *length > kMaxTransferBytes)
    return kInvalidArgument;
  Exchange exchange;
  // Example: offset 0x0120 and 16 bytes give "00B0012010".
  if (!detail::Send(key, &exchange, "00B0%04X%02X", static_cast<unsigned>(offset),
                    static_cast<unsigned>(*length)))
    return kExchangeFailed;
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  // If the key returns more bytes than were asked for, the result is kInvalidArgument with the
  // needed size in *length.
  return detail::CopyReply(exchange, output, length);
}

std::uint32_t UpdateBinary(KeyHandle* key, std::uint32_t offset, const unsigned char* data,
                           std::uint32_t length) {
  if (!detail::UsableKey(key) || offset > kMaxFileOffset || !data || length == 0 ||
      length > kMaxTransferBytes)
    return kInvalidArgument;
  // 255 bytes take 510 hex digits plus a NUL.
  char dataText[2 * kMaxTransferBytes + 1];
  HexEncode(dataText, data, length);
  Exchange exchange;
  const bool sent = detail::Send(key, &exchange, "00D6%04X%02X%s", static_cast<unsigned>(offset),
                                 static_cast<unsigned>(length), dataText);
  // The wipe comes before the send check, so the data text is wiped on both paths.
  platform::SecureWipe(dataText, sizeof dataText);
  if (!sent) return kExchangeFailed;
  return exchange.sw;
}

std::uint32_t GetResponse(KeyHandle* key, std::uint8_t le, unsigned char* output,
                          std::uint32_t* length) {
  if (!detail::UsableKey(key) || !detail::ValidOutput(output, length)) return kInvalidArgument;
  Exchange exchange;
  if (!detail::Send(key, &exchange, "00C00000%02X", static_cast<unsigned>(le)))
    return kExchangeFailed;
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  return detail::CopyReply(exchange, output, length);
}

std::uint32_t GetChallenge(KeyHandle* key, std::uint8_t le, unsigned char* output,
                           std::uint32_t* length) {
  if (!detail::UsableKey(key) || !detail::ValidOutput(output, length)) return kInvalidArgument;
  Exchange exchange;
  if (!detail::Send(key, &exchange, "00840000%02X", static_cast<unsigned>(le)))
    return kExchangeFailed;
  if (exchange.sw != kStatusSuccess) return exchange.sw;
  return detail::CopyReply(exchange, output, length);
}

std::uint32_t GetFileInfo(KeyHandle* key, int p1, unsigned char* output, std::uint32_t* length) {
  // Only P1 0 or 1 is sent; other values are refused before anything is formatted.
  if (!detail::IsFlag(p1)) return kInvalidArgument;
  char first[16];
  char resend[24];
  std::snprintf(first, sizeof first, "8034%02X000C", static_cast<unsigned>(p1));
  // The doubled percent sign comes out of snprintf as "%02X", leaving ReadWithLeRetry to fill in
  // Le; P1 1, for example, gives "803401000C" and then "80340100%02X".
  std::snprintf(resend, sizeof resend, "8034%02X00%%02X", static_cast<unsigned>(p1));
  return detail::ReadWithLeRetry(key, first, resend, output, length);
}

std::uint32_t GetAuthItem(KeyHandle* key, unsigned char* output, std::uint32_t* length) {
  // The first request asks for Le 0xFF; a 0x6Cxx answer re-sends with the length the key names.
  return detail::ReadWithLeRetry(key, "80343B00FF", "80343B00%02X", output, length);
}

std::uint32_t GetKeyData(KeyHandle* key, KeyDataItem item, unsigned char* output,
                         std::uint32_t* length) {
  // Each item's first Le matches its size in CardCommands.h: 0x31 (49), 0x08 and 0x07.
  switch (item) {
    case KeyDataItem::Identity:
      return detail::ReadWithLeRetry(key, "8032000031", "80320000%02X", output, length);
    case KeyDataItem::ChipData:
      return detail::ReadWithLeRetry(key, "8032000108", "80320001%02X", output, length);
    case KeyDataItem::ChipVersion:
      return detail::ReadWithLeRetry(key, "8032000407", "80320004%02X", output, length);
  }
  // A KeyDataItem value outside the three listed items reaches this line and sends nothing.
  return kInvalidArgument;
}

}  // namespace keydevice::card
