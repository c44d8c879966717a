// MSP::XSendAPDU: one command, in plain or wrapped under the session key.
#include <cstdio>
#include <cstring>

#include "common/HexText.h"
#include "common/Log.h"
#include "common/platform/Platform.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/ApduLogMask.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/apdu/SecureMessagingFormat.h"
#include "keydevice/cache/CacheLayout.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/transport/TTSP.h"

namespace keydevice {
namespace {

constexpr std::int32_t kTransportFailure = -1;
constexpr std::int32_t kMalformedCommand = -2;
constexpr char kRawCommandHeader[] = "00000000";

bool IsRawCommand(const char* command, std::size_t length) {
  const std::size_t header = sizeof kRawCommandHeader - 1;
  return length >= header && std::memcmp(command, kRawCommandHeader, header) == 0;
}

// Sends `length` digits of command text and writes the answer's data as hex
// into reply (kReplyTextCapacity). The status word is taken from the last
// two bytes, except for raw commands. An answer longer than maxAnswer bytes
// is a transport failure: the caller's reply text bounds a plain answer, and
// the protected path, whose answer shrinks when decrypted, allows a full
// ciphertext (kMaxProtectedAnswerBytes, two of them in the status word's
// place, so its data still fits the reply text).
std::int32_t PlainExchange(KeyHandle* key, const char* command, std::size_t length, char* reply,
                           std::uint32_t* sw, std::size_t maxAnswer = kMaxResponseBytes) {
  if (length % 2 != 0 || length < kMinCommandTextLength || length > kMaxCommandTextLength)
    return kMalformedCommand;
  unsigned char bytes[kMaxCommandBytes + 1];
  HexDecode(bytes, command, static_cast<int>(length));
  unsigned char response[kMaxProtectedAnswerBytes];
  static_assert(kMaxProtectedAnswerBytes >= kMaxResponseBytes &&
                2 * (kMaxProtectedAnswerBytes - 2) < kReplyTextCapacity);
  if (maxAnswer > sizeof response) maxAnswer = sizeof response;
  const std::int32_t received =
      key->transport->SendCmd(key->device, bytes, static_cast<std::uint32_t>(length / 2),
                              response, maxAnswer);
  platform::SecureWipe(bytes, sizeof bytes);
  if (received < 0) return received;
  if (static_cast<std::size_t>(received) > maxAnswer) return kTransportFailure;
  const auto n = static_cast<std::size_t>(received);

  std::int32_t result;
  if (IsRawCommand(command, length)) {
    HexEncode(reply, response, n);
    *sw = kStatusSuccess;
    result = received;
  } else {
    // Without two bytes there is no status word: nothing usable came back.
    if (n < 2) return kTransportFailure;
    HexEncode(reply, response, n - 2);
    *sw = (static_cast<std::uint32_t>(response[n - 2]) << 8) | response[n - 1];
    result = received - 2;
  }
  platform::SecureWipe(response, n);
  return result;
}

void LogCommand(const char* command, std::size_t length) {
  const CommandLogMask mask = FindSecretDataInCommand(command, length);
  if (mask.maskLength == 0) {
    WriteLog(zklog::kLevelApdu, "[MSP::XSendAPDU: *szCommand=%s", command);
    return;
  }
  const std::size_t stars = mask.maskLength < kMaskStarsLength ? mask.maskLength
                                                                : kMaskStarsLength;
  WriteLog(zklog::kLevelApdu, "[MSP::XSendAPDU: *szCommand=%.*s%.*s%s",
           static_cast<int>(mask.maskStart), command, static_cast<int>(stars), MaskStars(),
           command + mask.maskStart + mask.maskLength);
}

// The reply is printed only when this exchange wrote it: a caller's buffer
// left untouched may hold anything, or nothing terminated. A secret reply
// shows one star per digit.
void LogClosing(const char* reply, bool replyWritten, bool secretReply, std::int32_t result,
                std::uint32_t sw) {
  const std::size_t digits = replyWritten ? strnlen(reply, kReplyTextCapacity) : 0;
  const char* shown = secretReply ? MaskStars() : reply;
  const std::size_t shownLength = digits < kMaskStarsLength ? digits : kMaskStarsLength;
  WriteLog(zklog::kLevelApdu, "szReply = %.*s,return value len=0x%08x,ulSW = 0x%04x,MSP::XSendAPDU]",
           static_cast<int>(shownLength), shown, static_cast<unsigned>(result),
           static_cast<unsigned>(sw));
}

// The session key of an active opening as 32 hex digits and a NUL; false
// when the cache has none (then commands travel in plain). A cleared or
// never-written slot still decodes to 32 bytes, none of them hex digits.
bool ReadSessionKey(const KeyHandle& key, char (&sessionKey)[kSessionKeySecretBytes + 1]) {
  std::size_t count = kSessionKeySecretBytes;
  if (CacheRead(key.devicePath, reinterpret_cast<unsigned char*>(sessionKey), &count,
                kSessionKeySlot) != 1 ||
      count != kSessionKeySecretBytes || !IsHexText(sessionKey, kSessionKeySecretBytes)) {
    platform::SecureWipe(sessionKey, sizeof sessionKey);
    return false;
  }
  sessionKey[kSessionKeySecretBytes] = '\0';
  return true;
}

std::int32_t ProtectedExchange(KeyHandle* key, const char* command, std::size_t length,
                               const char* sessionKey, char* reply, std::uint32_t* sw,
                               bool* replyWritten, bool* undecryptable) {
  if (length % 2 != 0 || length < kMinCommandTextLength ||
      length / 2 > kMaxProtectedCommandBytes) {
    *sw = 0;
    return kMalformedCommand;
  }
  char wrapped[kReplyTextCapacity];
  if (!WrapCommandText(command, length, sessionKey, wrapped, sizeof wrapped)) {
    *sw = 0;
    return kMalformedCommand;
  }
  char body[kReplyTextCapacity];
  std::uint32_t outerSw = 0;
  const std::int32_t n = PlainExchange(key, wrapped, std::strlen(wrapped), body, &outerSw,
                                       kMaxProtectedAnswerBytes);
  platform::SecureWipe(wrapped, sizeof wrapped);
  if (n < 0) return n;
  if (static_cast<std::size_t>(n) < kMinProtectedBodyBytes) {
    // A bare status word: the key refused before producing a protected
    // body. Bytes before it are not the key's protected data and the
    // caller's reply holds none of them: no data.
    platform::SecureWipe(body, sizeof body);
    *sw = outerSw;
    return 0;
  }
  std::uint16_t innerSw = 0;
  const std::int32_t result =
      UnwrapResponseText(body, static_cast<std::size_t>(n), static_cast<std::uint16_t>(outerSw),
                         sessionKey, IsRawCommand(command, length), reply, &innerSw);
  platform::SecureWipe(body, sizeof body);
  if (result < 0) {
    // The status word keeps what arrived in its position.
    *sw = outerSw;
    WriteLog(zklog::kLevelApdu, "*********MSP::XSendAPDU Decrypt error*********");
    *undecryptable = true;
    return kTransportFailure;
  }
  *sw = innerSw;
  *replyWritten = true;
  return result;
}

}  // namespace

std::int32_t MSP::XSendAPDU(KeyHandle* key, const char* command, char* reply,
                            std::uint32_t* sw) {
  if (!key || !command || !reply || !sw || !key->transport)
    return static_cast<std::int32_t>(kInvalidArgument);
  // Longer texts are refused anyway; the bound keeps the scan finite.
  const std::size_t length = strnlen(command, kMaxCommandTextLength + 2);
  LogCommand(command, length);
  const bool secretReply = ReplyIsSecret(command, length);

  char sessionKey[kSessionKeySecretBytes + 1] = {};
  if (key->smState != SM_ACTIVE || !ReadSessionKey(*key, sessionKey)) {
    const std::int32_t result = PlainExchange(key, command, length, reply, sw);
    if (result < 0) *sw = 0;
    LogClosing(reply, result >= 0, secretReply, result, *sw);
    return result;
  }

  bool replyWritten = false;
  bool undecryptable = false;
  const std::int32_t result = ProtectedExchange(key, command, length, sessionKey, reply, sw,
                                                &replyWritten, &undecryptable);
  platform::SecureWipe(sessionKey, sizeof sessionKey);
  // An answer that does not decrypt ends with its own line, not the closing one.
  if (!undecryptable) LogClosing(reply, replyWritten, secretReply, result, *sw);
  return result;
}

}  // namespace keydevice
