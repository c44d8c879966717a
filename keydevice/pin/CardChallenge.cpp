#include "keydevice/pin/CardChallenge.h"

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/DesCipher.h"
#include "keydevice/crypto/PinBlock.h"

namespace keydevice {
namespace {

constexpr std::uint8_t kChallengeLength = 8;

}  // namespace

std::uint32_t FetchChallenge(KeyHandle* key, char (&challenge)[kPinBlockTextCapacity]) {
  unsigned char bytes[kChallengeLength];
  std::uint32_t length = sizeof bytes;
  const std::uint32_t status = card::GetChallenge(key, kChallengeLength, bytes, &length);
  if (status == kStatusSuccess) {
    if (length != kChallengeLength) return kExchangeFailed;
    BinToHex(bytes, sizeof bytes, challenge);
  }
  return status;
}

bool EncryptBlock(const char* keyHex, const char* blockHex,
                  char (&output)[kPinBlockTextCapacity]) {
  int length = kPinBlockTextCapacity;
  return DesCipher(blockHex, keyHex, 1, output, &length) == 1 && length == kPinBlockTextLength;
}

}  // namespace keydevice
