#include "keydevice/apdu/SecureMessagingFormat.h"

#include <cstdio>
#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/DesCipher.h"

namespace keydevice {
namespace {

constexpr char kWrappedMarker[] = "01";
constexpr std::size_t kCountDigits = 4;

// Room for a plaintext command (count and command) or a received body and
// its status word, as hex text.
constexpr std::size_t kWorkTextCapacity = kMaxCommandTextLength + kCountDigits + 8;

int ReadCount(const char* digits) {
  int value = 0;
  for (std::size_t i = 0; i < kCountDigits; ++i) {
    const char c = digits[i];
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'A' && c <= 'F')
      nibble = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else
      return -1;
    value = (value << 4) | nibble;
  }
  return value;
}

}  // namespace

bool WrapCommandText(const char* command, std::size_t length, const char* sessionKey,
                     char* wrapped, std::size_t capacity) {
  if (!command || !sessionKey || !wrapped || length % 2 != 0) return false;
  const std::size_t commandBytes = length / 2;
  if (commandBytes > kMaxProtectedCommandBytes || !IsHexText(command, length)) return false;

  char plain[kWorkTextCapacity];
  std::snprintf(plain, sizeof plain, "%04X", static_cast<unsigned>(commandBytes));
  std::memcpy(plain + kCountDigits, command, length);
  plain[kCountDigits + length] = '\0';

  const std::size_t markerLength = sizeof kWrappedMarker - 1;
  bool done = false;
  if (capacity > markerLength) {
    int cipherLength = static_cast<int>(capacity - markerLength);
    std::memcpy(wrapped, kWrappedMarker, markerLength);
    // DesCipher reports the needed length without copying when it does not fit.
    const int room = cipherLength;
    done = DesCipher(plain, sessionKey, 1, wrapped + markerLength, &cipherLength) != 0 &&
           cipherLength < room;
    if (!done) wrapped[0] = '\0';
  }
  platform::SecureWipe(plain, sizeof plain);
  return done;
}

std::int32_t UnwrapResponseText(const char* body, std::size_t bodyBytes, std::uint16_t outerSw,
                                const char* sessionKey, bool raw, char* reply,
                                std::uint16_t* sw) {
  if (!body || !sessionKey || !reply || !sw || bodyBytes < kMinProtectedBodyBytes ||
      bodyBytes > kMaxResponseBytes)
    return -1;

  // The ciphertext: the body without its first byte, then the two bytes
  // that arrived in the status-word position.
  char cipher[kWorkTextCapacity];
  const std::size_t bodyDigits = 2 * (bodyBytes - 1);
  std::memcpy(cipher, body + 2, bodyDigits);
  std::snprintf(cipher + bodyDigits, sizeof cipher - bodyDigits, "%04X",
                static_cast<unsigned>(outerSw));

  char plain[kWorkTextCapacity];
  int plainLength = static_cast<int>(sizeof plain);
  std::int32_t result = -1;
  if (DesCipher(cipher, sessionKey, 0, plain, &plainLength) &&
      plainLength < static_cast<int>(sizeof plain)) {
    const int plainBytes = plainLength / 2;
    const int count = ReadCount(plain);
    // A raw answer is all data; any other carries at least its status word.
    const int minimum = raw ? 0 : 2;
    if (count >= minimum && count <= plainBytes - 2) {
      const char* data = plain + kCountDigits;
      const int dataBytes = raw ? count : count - 2;
      std::memcpy(reply, data, 2 * static_cast<std::size_t>(dataBytes));
      reply[2 * dataBytes] = '\0';
      *sw = raw ? 0x9000 : static_cast<std::uint16_t>(ReadCount(data + 2 * dataBytes));
      result = dataBytes;
    }
  }
  platform::SecureWipe(plain, sizeof plain);
  platform::SecureWipe(cipher, sizeof cipher);
  return result;
}

}  // namespace keydevice
